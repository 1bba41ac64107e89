#include "web/internal/socket_impl.hpp"

#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "net/asio.hpp"
#include "web/internal/rate.hpp"
#include "web/internal/wiping_allocator.hpp"

namespace web::internal {
namespace {

namespace websocket = boost::beast::websocket;
constexpr auto kAwaitTuple = asio::as_tuple(asio::use_awaitable);

// A Socket over a WebSocket on the connection's Stream.
class SocketImpl final : public Socket {
 public:
  SocketImpl(websocket::stream<Stream> ws, std::string remoteAddr, std::string subprotocol, const Limits& limits)
      : ws_(std::move(ws)),
        executor_(ws_.get_executor()),
        remoteAddr_(std::move(remoteAddr)),
        subprotocol_(std::move(subprotocol)),
        // One byte beyond the largest message: a message sent in fragments
        // must meet the message limit, which answers with close code 1009,
        // before it meets the buffer's, which drops the connection unexplained.
        in_(limits.messageBytes + 1),
        rate_(limits.messagesPerSecond, limits.messageBurst) {
    ws_.read_message_max(limits.messageBytes);
    ws_.binary(true);
    ws_.control_callback([this](websocket::frame_type kind, boost::beast::string_view) {
      if (kind == websocket::frame_type::close) refuseCloseCode();
    });
  }
  ~SocketImpl() override { wipe(); }

  asio::awaitable<Message> Read() override {
    wipe();
    auto [ec, n] = co_await ws_.async_read(in_, kAwaitTuple);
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
    auto [ec, n] = co_await ws_.async_write(asio::buffer(bytes.data(), bytes.size()), kAwaitTuple);
    co_return peerEnd(ec);
  }

  asio::awaitable<std::error_code> Close(CloseCode code) override {
    if (closing_ || !ws_.is_open()) co_return std::error_code();
    closing_ = true;
    auto [ec] = co_await ws_.async_close(websocket::close_reason(static_cast<std::uint16_t>(code)), kAwaitTuple);
    co_return std::error_code(ec);
  }

  void Abort() override {
    closing_ = true;
    ws_.next_layer().Close();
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

  // The buffer is made for each message as it arrives and freed once that is
  // used (its allocator wipes it), so that an idle socket, which waits in
  // Read, holds no buffer at all; an allocation per message costs far less
  // than the message.
  void wipe() {
    auto data = in_.data();
    if (data.size() > 0) std::memset(data.data(), 0, data.size());
    in_.consume(in_.size());
    in_.shrink_to_fit();
  }

  websocket::stream<Stream> ws_;
  const asio::any_io_executor executor_;
  const std::string remoteAddr_;
  const std::string subprotocol_;
  boost::beast::basic_flat_buffer<WipingAllocator<char>> in_;  // the last message read; wiped before the next
  RateLimit rate_;
  bool closing_ = false;       // a close has begun, by us or by the stream after a violation
  bool badCloseCode_ = false;  // the peer's close frame carried a code it may not send
};

}  // namespace

asio::awaitable<Upgraded> AcceptWebSocket(Stream stream, const Request& req, std::string remoteAddr,
                                          std::string subprotocol, const Limits& limits) {
  websocket::stream<Stream> ws(std::move(stream));
  ws.next_layer().Tcp().expires_never();
  websocket::stream_base::timeout timeouts;
  timeouts.handshake_timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(limits.handshakeTimeout);
  timeouts.idle_timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(limits.deadPeerTimeout);
  timeouts.keep_alive_pings = true;
  ws.set_option(timeouts);
  ws.set_option(websocket::stream_base::decorator([subprotocol](websocket::response_type& res) {
    res.set(boost::beast::http::field::server, kServerName);
    if (!subprotocol.empty()) res.set(boost::beast::http::field::sec_websocket_protocol, subprotocol);
  }));
  auto [ec] = co_await ws.async_accept(req, kAwaitTuple);
  if (ec) co_return Upgraded{nullptr, ec};
  co_return Upgraded{std::make_shared<SocketImpl>(std::move(ws), std::move(remoteAddr), std::move(subprotocol), limits),
                     {}};
}

}  // namespace web::internal
