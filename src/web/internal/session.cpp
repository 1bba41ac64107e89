#include "web/internal/session.hpp"

#include <array>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "net/address.hpp"
#include "net/asio.hpp"
#include "web/internal/connection.hpp"
#include "web/internal/stream.hpp"
#include "web/internal/tls_stream.hpp"

namespace web::internal {
namespace {

// The first byte of every TLS connection: a handshake record's type. No HTTP
// request begins with it, since methods are letters.
constexpr unsigned char kTlsHandshakeRecord = 0x16;

}  // namespace

using asio::ip::tcp;

asio::awaitable<void> Serve(tcp::socket socket, std::shared_ptr<const Shared> shared,
                            net::PendingLimit::Ticket admitted) {
  net::ErrorCode ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) co_return;  // gone before we looked
  Requester tcpPeer{Unmapped(remote.address()), net::AddressText(remote)};
  boost::beast::tcp_stream tcp(std::move(socket));
  if (!shared->options.tls) {
    co_await ServeRequests(PlainStream(std::move(tcp)), {}, false, std::move(tcpPeer), std::move(shared),
                           std::move(admitted));
    co_return;
  }
  tcp.expires_after(shared->options.limits.handshakeTimeout);
  std::array<unsigned char, 2048> first{};
  asio::const_buffer received;
  if (shared->options.plainBesideTls) {
    auto [rec, n] = co_await tcp.async_read_some(asio::buffer(first), asio::as_tuple(asio::use_awaitable));
    // Gone, or silent for the handshake's time: a connection a browser opened
    // ahead of need, as on a plain port.
    if (rec) co_return;
    received = asio::buffer(first.data(), n);
    if (first[0] != kTlsHandshakeRecord) {
      co_await ServeRequests(PlainStream(std::move(tcp)), received, true, std::move(tcpPeer), std::move(shared),
                             std::move(admitted));
      co_return;
    }
  }
  // Every handshake takes the listener's certificate here, and only here: the
  // one of the moment, which the connection keeps whatever a reload brings.
  const auto context = shared->options.tls->Current();
  TlsHandshake tls = co_await AcceptTls(std::move(tcp), *context, received);
  if (tls.error) {
    shared->refusals->Printf("Web TLS handshake failed", net::HostText(tcpPeer.address),
                             "Web TLS handshake failed (%s): %s", tls.error.message(), tcpPeer.text);
    co_return;
  }
  co_await ServeRequests(std::move(*tls.stream), {}, false, std::move(tcpPeer), std::move(shared), std::move(admitted));
}

}  // namespace web::internal
