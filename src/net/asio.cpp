// Asio's and Beast's parts that are not templates, compiled once here rather
// than inline in every file that includes them: each such file builds a second
// or more faster. Asio's TLS parts are the tls module's, which links OpenSSL.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
