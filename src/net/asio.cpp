// Asio's parts that are not templates, compiled once here rather than inline in
// every file that includes Asio: each such file builds a second or more faster.
// Beast's are in beast.cpp, Asio's TLS parts in the tls module (which links
// OpenSSL).
#include <boost/asio/impl/src.hpp>
