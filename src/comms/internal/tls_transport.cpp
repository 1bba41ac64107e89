#include "comms/internal/tls_transport.hpp"

#include <openssl/err.h>

#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "comms/internal/tcp_transport.hpp"
#include "logging/log.hpp"
#include "net/address.hpp"

namespace comms::internal {
namespace {

using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;
using Clock = Transport::Clock;
using Stream = asio::ssl::stream<tcp::socket>;

constexpr auto kAwaitTuple = asio::as_tuple(asio::use_awaitable);

class TlsTransport final : public Transport {
 public:
  TlsTransport(Stream stream, std::string remoteAddr)
      : stream_(std::move(stream)),
        executor_(stream_.get_executor()),
        timer_(executor_),
        remoteAddr_(std::move(remoteAddr)),
        localPort_(LocalPortOf(stream_.next_layer())) {}

  const asio::any_io_executor& Executor() const override { return executor_; }
  const std::string& RemoteAddr() const override { return remoteAddr_; }
  std::uint16_t LocalPort() const override { return localPort_; }
  bool Encrypted() const override { return true; }

  // A read called off while it waits for a record leaves the stream usable for
  // the goodbye: nothing of a record has been taken yet.
  asio::awaitable<IoResult> ReadSome(std::span<char> buf) override {
    auto [ec, n] = co_await stream_.async_read_some(asio::buffer(buf.data(), buf.size()),
                                                    asio::bind_cancellation_slot(readCancel_.slot(), kAwaitTuple));
    co_return IoResult{ec, n};
  }
  void CancelRead() override { readCancel_.emit(asio::cancellation_type::terminal); }

  asio::awaitable<IoResult> Write(const std::vector<asio::const_buffer>& buffers) override {
    auto [ec, n] =
        co_await asio::async_write(stream_, buffers, asio::bind_cancellation_slot(writeCancel_.slot(), kAwaitTuple));
    co_return IoResult{ec, n};
  }
  void CancelWrite() override { writeCancel_.emit(asio::cancellation_type::terminal); }

  // The close alert, then the TCP end as over plain TCP. The alert waits for the
  // peer's own, which many clients never send but answer by closing: either
  // ends it, and so does the deadline.
  asio::awaitable<void> Shutdown(Clock::time_point deadline, Ending) override {
    timer_.expires_at(deadline);
    const auto ended = co_await (stream_.async_shutdown(kAwaitTuple) || timer_.async_wait(kAwaitTuple));
    if (ended.index() == 1) co_return;  // out of time
    co_await AwaitDelivery(stream_.next_layer(), timer_, deadline);
  }

  void Abort() override {
    aborted_ = true;
    ResetOnClose(stream_.next_layer());
  }

  std::error_code Close() override {
    timer_.cancel();
    return CloseAtOnce(stream_.next_layer(), aborted_);
  }

 private:
  Stream stream_;
  const asio::any_io_executor executor_;
  asio::steady_timer timer_;  // bounds the close
  asio::cancellation_signal readCancel_;
  asio::cancellation_signal writeCancel_;
  const std::string remoteAddr_;
  const std::uint16_t localPort_;
  bool aborted_ = false;
};

// OpenSSL's reason, which is what tells an operator why a client could not
// connect ("wrong version number", "no shared cipher").
std::string reasonOf(const net::ErrorCode& ec) {
  if (ec.category() == asio::error::get_ssl_category()) {
    if (const char* reason = ::ERR_reason_error_string(static_cast<unsigned long>(ec.value()))) return reason;
  }
  return ec.message();
}

}  // namespace

asio::awaitable<std::unique_ptr<Transport>> NewTlsTransport(tcp::socket socket, const tcp::endpoint& peer,
                                                            asio::ssl::context& tls, net::BurstLog& failures) {
  const std::string remoteAddr = net::AddressText(peer);
  SetPlayerSocketOptions(socket);
  Stream stream(std::move(socket), tls);
  asio::steady_timer limit(stream.get_executor());
  limit.expires_after(kTlsHandshakeTime);
  const auto result =
      co_await (stream.async_handshake(asio::ssl::stream_base::server, kAwaitTuple) || limit.async_wait(kAwaitTuple));
  const std::string host = net::HostText(peer.address());
  if (result.index() == 1) {
    failures.Printf("TLS handshake failed", host, "TLS handshake failed (timed out): %s", remoteAddr);
    co_return nullptr;
  }
  if (const auto [ec] = std::get<0>(result); ec) {
    failures.Printf("TLS handshake failed", host, "TLS handshake failed (%s): %s", reasonOf(ec), remoteAddr);
    co_return nullptr;
  }
  co_return std::make_unique<TlsTransport>(std::move(stream), remoteAddr);
}

}  // namespace comms::internal
