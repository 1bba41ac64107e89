#include "comms/internal/tcp_transport.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "net/address.hpp"
#include "platform/wipe.hpp"

namespace comms::internal {
namespace {

using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;
using Clock = Transport::Clock;

// Buffers one direct send takes; the rest waits for the next (IOV_MAX is 1024).
constexpr std::size_t kMaxGather = 64;

// Whether the peer still owes the acknowledgement of our output and our FIN.
bool deliveryPending(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
  return info.tcpi_state == TCP_FIN_WAIT1 || info.tcpi_state == TCP_CLOSING || info.tcpi_state == TCP_LAST_ACK;
}

// Errors are ignored like those of every other socket option: a system without
// these keeps its own probe timing.
void setKeepAliveProbes(int fd) {
  const int idle = static_cast<int>(kKeepAliveIdle.count());
  const int interval = static_cast<int>(kKeepAliveInterval.count());
  const int probes = kKeepAliveProbes;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

}  // namespace

void SetPlayerSocketOptions(tcp::socket& socket) {
  net::ErrorCode ignored;
  socket.set_option(tcp::socket::keep_alive(true), ignored);
  setKeepAliveProbes(socket.native_handle());
  socket.set_option(tcp::socket::linger(true, static_cast<int>(kLingerTime.count())), ignored);
  // The connection coalesces its output itself (all that is queued goes in one
  // send), so Nagle's algorithm only adds delay: it would hold a player's answer
  // behind an observer's line until the peer's delayed acknowledgement.
  socket.set_option(tcp::no_delay(true), ignored);
  socket.set_option(tcp::socket::send_buffer_size(1920), ignored);
  socket.set_option(tcp::socket::receive_buffer_size(512), ignored);
}

std::uint16_t LocalPortOf(const tcp::socket& socket) {
  net::ErrorCode ec;
  const tcp::endpoint local = socket.local_endpoint(ec);
  return ec ? 0 : local.port();
}

void ResetOnClose(tcp::socket& socket) {
  net::ErrorCode ignored;
  socket.set_option(tcp::socket::linger(true, 0), ignored);
}

// A close that lingered would block this thread, and every connection on it,
// until the peer acknowledged: the lingering is done in AwaitDelivery instead.
std::error_code CloseAtOnce(tcp::socket& socket, bool reset) {
  net::ErrorCode ignored;
  if (!reset) socket.set_option(tcp::socket::linger(false, 0), ignored);
  net::ErrorCode ec;
  socket.close(ec);
  return ec;
}

// The linger time is spent here rather than in the kernel's close, which would
// block this thread, and with it every connection on it, until a dead peer
// acknowledges.
asio::awaitable<void> AwaitDelivery(tcp::socket& socket, asio::steady_timer& timer, Clock::time_point deadline) {
  net::ErrorCode ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) co_return;
  const int fd = socket.native_handle();
  auto interval = std::chrono::milliseconds(1);
  bool peerOpen = true;    // the peer has not yet ended its side
  bool delivered = false;  // the peer has acknowledged all our output and our end
  Clock::time_point until = deadline;
  std::array<char, 512> scratch{};
  for (;;) {
    const auto now = Clock::now();
    if (!delivered && !deliveryPending(fd)) {
      delivered = true;
      until = std::min(deadline, now + kCloseDrainTime);
    }
    if ((delivered && !peerOpen) || now >= until) break;
    if (peerOpen) {
      // Once everything is delivered only the peer's end is awaited; before,
      // the checks of delivery are paced, from 1 ms up to every 100 ms.
      timer.expires_at(delivered ? until : std::min(now + interval, until));
      auto result = co_await (socket.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable)) ||
                              timer.async_wait(asio::as_tuple(asio::use_awaitable)));
      if (result.index() == 0) {
        const auto [readError, n] = std::get<0>(result);
        platform::Wipe(std::span<char>(scratch.data(), n));
        if (readError) peerOpen = false;
      }
    } else {
      timer.expires_at(std::min(now + interval, until));
      co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    interval = std::min(interval * 2, std::chrono::milliseconds(100));
  }
}

namespace {

class TcpTransport final : public Transport {
 public:
  TcpTransport(tcp::socket socket, const tcp::endpoint& peer)
      : socket_(std::move(socket)),
        executor_(socket_.get_executor()),
        fd_(socket_.native_handle()),
        remoteAddr_(net::AddressText(peer)),
        localPort_(LocalPortOf(socket_)) {
    SetPlayerSocketOptions(socket_);
  }

  const asio::any_io_executor& Executor() const override { return executor_; }
  const std::string& RemoteAddr() const override { return remoteAddr_; }
  std::uint16_t LocalPort() const override { return localPort_; }

  asio::awaitable<IoResult> ReadSome(std::span<char> buf) override {
    auto [ec, n] = co_await socket_.async_read_some(
        asio::buffer(buf.data(), buf.size()),
        asio::bind_cancellation_slot(readCancel_.slot(), asio::as_tuple(asio::use_awaitable)));
    co_return IoResult{ec, n};
  }
  void CancelRead() override { readCancel_.emit(asio::cancellation_type::terminal); }

  // Readiness alone: the kernel holds what arrives until the read.
  bool AwaitReadable(std::function<void(std::error_code)> done) override {
    socket_.async_wait(
        tcp::socket::wait_read,
        asio::bind_cancellation_slot(readCancel_.slot(), [done = std::move(done)](net::ErrorCode ec) { done(ec); }));
    return true;
  }

  asio::awaitable<IoResult> Write(const std::vector<asio::const_buffer>& buffers) override {
    auto [ec, n] = co_await asio::async_write(
        socket_, buffers, asio::bind_cancellation_slot(writeCancel_.slot(), asio::as_tuple(asio::use_awaitable)));
    co_return IoResult{ec, n};
  }
  void CancelWrite() override { writeCancel_.emit(asio::cancellation_type::terminal); }

  std::optional<IoResult> TryReadNow(std::span<char> buf) override {
    for (;;) {
      const ssize_t n = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n > 0) return IoResult{{}, static_cast<std::size_t>(n)};
      if (n == 0) return IoResult{net::ErrorCode(asio::error::eof), 0};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
      return IoResult{std::error_code(errno, std::system_category()), 0};
    }
  }

  // The descriptor, not the socket object: this runs on the writer's thread
  // while the socket's own thread may be inside a read. The connection's output
  // lock keeps it before any close.
  std::optional<IoResult> TrySendNow(const std::vector<asio::const_buffer>& buffers) override {
    std::array<iovec, kMaxGather> parts{};
    const std::size_t count = std::min(buffers.size(), parts.size());
    for (std::size_t i = 0; i < count; ++i) {
      parts[i].iov_base = const_cast<void*>(buffers[i].data());
      parts[i].iov_len = buffers[i].size();
    }
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = count;
    for (;;) {
      const ssize_t n = ::sendmsg(fd_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) return IoResult{{}, static_cast<std::size_t>(n)};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return IoResult{};
      return IoResult{std::error_code(errno, std::system_category()), 0};
    }
  }

  // The timer lives for the close alone: an idle connection keeps none.
  asio::awaitable<void> Shutdown(Clock::time_point deadline, Ending) override {
    asio::steady_timer pace(executor_);
    co_await AwaitDelivery(socket_, pace, deadline);
  }

  void Abort() override {
    aborted_ = true;
    ResetOnClose(socket_);
  }

  std::error_code Close() override { return CloseAtOnce(socket_, aborted_); }

 private:
  tcp::socket socket_;
  const asio::any_io_executor executor_;
  const int fd_;  // socket_'s descriptor, for TrySendNow
  asio::cancellation_signal readCancel_;
  asio::cancellation_signal writeCancel_;
  const std::string remoteAddr_;
  const std::uint16_t localPort_;
  bool aborted_ = false;
};

}  // namespace

std::unique_ptr<Transport> NewTcpTransport(tcp::socket socket, const tcp::endpoint& peer) {
  return std::make_unique<TcpTransport>(std::move(socket), peer);
}

}  // namespace comms::internal
