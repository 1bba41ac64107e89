#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include "net/asio.hpp"
#include "web/internal/stream.hpp"
#include "web/socket.hpp"
#include "web/web.hpp"

namespace web::internal {

// A request as the listener reads it: the header only, since no request here
// carries a body.
using Request = boost::beast::http::request<boost::beast::http::empty_body>;

// What every answer of the listener names as its server.
inline constexpr std::string_view kServerName = "Hearth";

// What a WebSocket opening handshake came to: the socket, or why there is none.
struct Upgraded {
  std::shared_ptr<Socket> socket;
  net::ErrorCode error;
};

// Answers the upgrade request req on stream (the answer names subprotocol
// unless it is empty) within the limits' handshake time, and makes the
// connection a Socket with those limits, whose peer is remoteAddr. From here
// the WebSocket keeps its own time: the stream's time limit is lifted.
asio::awaitable<Upgraded> AcceptWebSocket(Stream stream, const Request& req, std::string remoteAddr,
                                          std::string subprotocol, const Limits& limits);

}  // namespace web::internal
