#include "comms/internal/websocket_transport.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "net/asio.hpp"
#include "platform/wipe.hpp"

namespace comms::internal {
namespace {

using Clock = Transport::Clock;

constexpr auto kAwaitTuple = asio::as_tuple(asio::use_awaitable);

// The read of the next message. A WebSocket read that is called off leaves the
// stream unusable, yet the connection calls reads off to say goodbye (at the
// idle time-out, when the server stops): so the read is never called off, only
// no longer waited for, and its message is kept for the next ReadSome. It may
// outlive the transport, and holds the socket until it ends, which the close
// brings about.
struct PendingRead {
  explicit PendingRead(std::shared_ptr<web::Socket> s)
      : socket(std::move(s)), done(socket->Executor(), Clock::time_point::max()) {}

  std::shared_ptr<web::Socket> socket;
  asio::steady_timer done;  // never expires: cancelled when the read ends
  web::Socket::Message message;
  bool inFlight = false;
  bool arrived = false;  // message holds what the last read brought
};

class WebSocketTransport final : public Transport {
 public:
  explicit WebSocketTransport(std::shared_ptr<web::Socket> socket)
      : socket_(std::move(socket)), read_(std::make_shared<PendingRead>(socket_)) {}

  const asio::any_io_executor& Executor() const override { return socket_->Executor(); }
  const std::string& RemoteAddr() const override { return socket_->RemoteAddr(); }
  bool MessageInput() const override { return true; }

  asio::awaitable<IoResult> ReadSome(std::span<char> buf) override {
    PendingRead& r = *read_;
    if (!r.arrived && !r.inFlight) startRead();
    while (!r.arrived) {
      waiting_ = true;
      co_await r.done.async_wait(kAwaitTuple);
      waiting_ = false;
      if (std::exchange(cancelled_, false)) co_return IoResult{net::ErrorCode(asio::error::operation_aborted), 0};
    }
    // An error stays: every later read reports it too.
    if (r.message.error) co_return IoResult{r.message.error, 0};
    const std::size_t n = std::min(r.message.bytes.size(), buf.size());
    std::copy_n(r.message.bytes.data(), n, buf.data());
    platform::Wipe(r.message.bytes);
    r.message = {};
    r.arrived = false;
    co_return IoResult{{}, n};
  }

  void CancelRead() override {
    if (!waiting_) return;
    cancelled_ = true;
    read_->done.cancel();
  }

  asio::awaitable<IoResult> Write(const std::vector<asio::const_buffer>& buffers) override {
    IoResult result;
    writing_ = true;
    for (const auto& b : buffers) {
      if (const std::error_code ec = co_await socket_->Write({static_cast<const char*>(b.data()), b.size()})) {
        result.error = ec;
        break;
      }
      result.bytes += b.size();
    }
    writing_ = false;
    co_return result;
  }

  // A WebSocket write cannot be called off and leave the stream usable. The
  // connection calls a write off only when nothing more is to reach the peer
  // (it stopped reading, or the output failed), so the TCP connection goes.
  void CancelWrite() override {
    if (writing_) socket_->Abort();
  }

  // The close handshake, bounded by deadline: a peer that never answers the
  // close frame is cut off then.
  asio::awaitable<void> Shutdown(Clock::time_point deadline, Ending why) override {
    asio::steady_timer limit(socket_->Executor(), deadline);
    limit.async_wait([socket = socket_](net::ErrorCode ec) {
      if (!ec) socket->Abort();
    });
    co_await socket_->Close(CloseCodeOf(why));
  }

  void Abort() override { socket_->Abort(); }

  // The close handshake is over or was never to be: the TCP connection goes,
  // which also ends the read still in flight.
  std::error_code Close() override {
    socket_->Abort();
    return {};
  }

 private:
  void startRead() {
    read_->inFlight = true;
    asio::co_spawn(
        socket_->Executor(),
        [r = read_]() -> asio::awaitable<void> {
          r->message = co_await r->socket->Read();
          r->inFlight = false;
          r->arrived = true;
          r->done.cancel();
        },
        asio::detached);
  }

  const std::shared_ptr<web::Socket> socket_;
  const std::shared_ptr<PendingRead> read_;
  bool waiting_ = false;    // a ReadSome waits for the read
  bool cancelled_ = false;  // CancelRead ended that wait
  bool writing_ = false;    // a Write is in progress
};

}  // namespace

web::CloseCode CloseCodeOf(Ending why) {
  switch (why) {
    case Ending::kDone:
      return web::CloseCode::kNormal;
    case Ending::kTurnedAway:
      return web::CloseCode::kTryAgain;
    case Ending::kStopping:
      return web::CloseCode::kGoingAway;
    case Ending::kFault:
      return web::CloseCode::kServerError;
  }
  return web::CloseCode::kServerError;
}

std::unique_ptr<Transport> NewWebSocketTransport(std::shared_ptr<web::Socket> socket) {
  return std::make_unique<WebSocketTransport>(std::move(socket));
}

}  // namespace comms::internal
