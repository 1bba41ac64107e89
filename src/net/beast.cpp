// Beast's parts that are not templates (its parser, field tables, WebSocket
// masks and deflate among them), compiled once, as Asio's are in asio.cpp.
#include <boost/beast/src.hpp>
