#pragma once

#include <cstring>
#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "net/asio.hpp"
#include "web/internal/rate.hpp"
#include "web/socket.hpp"
#include "web/web.hpp"

namespace web::internal {

namespace websocket = boost::beast::websocket;

// A Socket over a WebSocket stream on NextLayer (a TCP stream, or TLS over one).
template <class NextLayer>
class SocketImpl final : public Socket {
 public:
  SocketImpl(websocket::stream<NextLayer> ws, std::string remoteAddr, std::string subprotocol, const Limits& limits)
      : ws_(std::move(ws)),
        executor_(ws_.get_executor()),
        remoteAddr_(std::move(remoteAddr)),
        subprotocol_(std::move(subprotocol)),
        // One byte beyond the largest message: a message sent in fragments
        // must meet the message limit, which answers with close code 1009,
        // before it meets the buffer's, which drops the connection unexplained.
        in_(limits.messageBytes + 1),
        rate_(limits.messagesPerSecond, limits.messageBurst) {
    // Room for the largest message from the start: the buffer never moves, so no
    // copy of a line is left behind in freed memory.
    in_.reserve(limits.messageBytes + 1);
    ws_.read_message_max(limits.messageBytes);
    ws_.binary(true);
    ws_.control_callback([this](websocket::frame_type kind, boost::beast::string_view) {
      if (kind == websocket::frame_type::close) refuseCloseCode();
    });
  }
  ~SocketImpl() override { wipe(); }

  asio::awaitable<Message> Read() override {
    wipe();
    auto [ec, n] = co_await ws_.async_read(in_, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      wipe();
      // The peer closed, whatever the stream makes of our answer to its code.
      if (badCloseCode_) co_return Message{{}, net::ErrorCode(asio::error::eof)};
      co_return Message{{}, peerEnd(ec)};
    }
    if (!rate_.Take()) {
      wipe();
      co_await Close(CloseCode::kPolicy);
      co_return Message{{}, make_error_code(Error::kMessageRate)};
    }
    auto data = in_.data();
    co_return Message{{static_cast<char*>(data.data()), data.size()}, {}};
  }

  asio::awaitable<std::error_code> Write(std::string_view bytes) override {
    auto [ec, n] =
        co_await ws_.async_write(asio::buffer(bytes.data(), bytes.size()), asio::as_tuple(asio::use_awaitable));
    co_return peerEnd(ec);
  }

  asio::awaitable<std::error_code> Close(CloseCode code) override {
    if (closing_ || !ws_.is_open()) co_return std::error_code();
    closing_ = true;
    auto [ec] = co_await ws_.async_close(websocket::close_reason(static_cast<std::uint16_t>(code)),
                                         asio::as_tuple(asio::use_awaitable));
    co_return std::error_code(ec);
  }

  void Abort() override {
    closing_ = true;
    net::ErrorCode ignored;
    boost::beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  const asio::any_io_executor& Executor() const override { return executor_; }
  const std::string& RemoteAddr() const override { return remoteAddr_; }
  const std::string& Subprotocol() const override { return subprotocol_; }

 private:
  // The peer's close frame is its way of hanging up, as a TCP peer's end of
  // stream is; the connection treats both alike.
  static std::error_code peerEnd(const net::ErrorCode& ec) {
    if (ec == websocket::error::closed) return net::ErrorCode(asio::error::eof);
    return ec;
  }

  // The stream checks a peer's close code against the ranges of RFC 6455 but
  // takes any code above them, which it would then echo. Called while the read
  // handles the close frame, before its answer: a close of our own started now
  // goes first, and the stream sends no second one.
  void refuseCloseCode() {
    const std::uint16_t code = ws_.reason().code;
    if (closing_ || code == websocket::close_code::none || CloseCodeAllowed(code)) return;
    closing_ = true;
    badCloseCode_ = true;
    ws_.async_close(websocket::close_reason(websocket::close_code::protocol_error), [](const net::ErrorCode&) {});
  }

  void wipe() {
    auto data = in_.data();
    if (data.size() > 0) std::memset(data.data(), 0, data.size());
    in_.consume(in_.size());
  }

  websocket::stream<NextLayer> ws_;
  const asio::any_io_executor executor_;
  const std::string remoteAddr_;
  const std::string subprotocol_;
  boost::beast::flat_buffer in_;  // the last message read; wiped before the next
  RateLimit rate_;
  bool closing_ = false;       // a close has begun, by us or by the stream after a violation
  bool badCloseCode_ = false;  // the peer's close frame carried a code it may not send
};

}  // namespace web::internal
