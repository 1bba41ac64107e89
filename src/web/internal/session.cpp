#include "web/internal/session.hpp"

#include <utility>

#include <boost/beast/core/tcp_stream.hpp>

#include "net/address.hpp"
#include "net/asio.hpp"
#include "web/internal/connection.hpp"
#include "web/internal/stream.hpp"

namespace web::internal {

using asio::ip::tcp;

asio::awaitable<void> Serve(tcp::socket socket, std::shared_ptr<const Shared> shared,
                            net::PendingLimit::Ticket admitted) {
  net::ErrorCode ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) co_return;  // gone before we looked
  Client client{Unmapped(remote.address()), net::AddressText(remote)};
  boost::beast::tcp_stream tcp(std::move(socket));
  if (!shared->options.tls) {
    co_await ServeRequests(PlainStream(std::move(tcp)), {}, std::move(client), std::move(shared), std::move(admitted));
    co_return;
  }
  tcp.expires_after(shared->options.limits.handshakeTimeout);
  TlsHandshake tls = co_await AcceptTls(std::move(tcp), *shared->options.tls, {});
  if (tls.error) {
    shared->refusals->Printf("Web TLS handshake failed", net::HostText(client.address),
                             "Web TLS handshake failed (%s): %s", tls.error.message(), client.text);
    co_return;
  }
  co_await ServeRequests(std::move(*tls.stream), {}, std::move(client), std::move(shared), std::move(admitted));
}

}  // namespace web::internal
