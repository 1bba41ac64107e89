#pragma once

#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "net/asio.hpp"

// Opening a listening socket, the same for every listener of the server.
namespace net {

// A listening socket, or why there is none.
struct BoundListener {
  std::optional<asio::ip::tcp::acceptor> acceptor;  // none when the address cannot be used
  asio::ip::tcp::endpoint bound;                    // where it listens, the port chosen for "0" included
  bool resolveFailed = false;                       // the address did not resolve, rather than not bind
  std::string error;                                // "host:port: reason" when there is no acceptor
};

// Resolves host:port (an empty host: every local address, which the IPv6
// wildcard covers for both families where the system has IPv6) and binds and
// listens on the first endpoint whose socket family the system has, with
// address reuse on. A port in use or a refused bind is reported as it is, not
// tried on the next endpoint. The acceptor runs on context. Logs nothing: each
// listener words its own lines.
BoundListener BindListener(asio::io_context& context, const std::string& host, const std::string& port);

}  // namespace net
