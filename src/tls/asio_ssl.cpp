// Asio's TLS parts that are not templates, compiled once (see net/asio.cpp).
#include <boost/asio/ssl/impl/src.hpp>
