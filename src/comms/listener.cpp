#include "comms/comms.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "comms/internal/address.hpp"
#include "comms/internal/client.hpp"
#include "comms/internal/leases.hpp"
#include "comms/internal/session.hpp"
#include "config/config.hpp"
#include "log/log.hpp"
#include "net/asio.hpp"
#include "stats/collector.hpp"

namespace comms {
namespace {

using asio::ip::tcp;

asio::awaitable<void> acceptLoop(tcp::acceptor acceptor) {
  stats::TaskCount task;
  for (;;) {
    // Each connection gets a strand of its own: its reader, writer and timers
    // never run at the same time, whichever worker thread picks them up.
    auto [ec, socket] =
        co_await acceptor.async_accept(asio::make_strand(acceptor.get_executor()), asio::as_tuple(asio::use_awaitable));
    if (ec) {
      logging::Printf("Error accepting connection: %s", ec.message());
      continue;
    }
    net::ErrorCode peerError;
    const tcp::endpoint peer = socket.remote_endpoint(peerError);
    logging::Printf("Connection from: %s", peerError ? std::string() : internal::addressText(peer));
    internal::newClient(std::move(socket))->Start();
    // Let the new connection's task get going before the next accept.
    co_await asio::post(acceptor.get_executor(), asio::use_awaitable);
  }
}

// The endpoints to try, in order. An empty host means every local address, which
// the IPv6 wildcard covers for both families where the system has IPv6.
std::vector<tcp::endpoint> candidates(const tcp::resolver::results_type& results, bool anyHost) {
  std::vector<tcp::endpoint> out;
  for (const auto& r : results) out.push_back(r.endpoint());
  if (anyHost) {
    std::stable_partition(out.begin(), out.end(), [](const tcp::endpoint& e) { return e.address().is_v6(); });
  }
  return out;
}

}  // namespace

void Init() {
  if (config::Server.MaxPlayers < 0) {
    logging::Printf("Server.MaxPlayers is negative (%d): no player slots", config::Server.MaxPlayers);
  }
  internal::initLeases(config::Server.MaxPlayers);
  // What MSSP reports as the server's start.
  internal::ServerStarted();
}

bool Listen(asio::io_context& context, const std::string& host, const std::string& port) {
  const std::string address = internal::joinHostPort(host, port);
  net::ErrorCode ec;
  tcp::resolver resolver(context);
  const auto results = resolver.resolve(host, port, tcp::resolver::passive, ec);
  if (!ec && results.empty()) ec = asio::error::host_not_found;
  if (ec) {
    logging::Printf("Error resolving local address: %s", address + ": " + ec.message());
    return false;
  }

  tcp::acceptor acceptor(context);
  // Only a socket family the system lacks moves on to the next address; a port in
  // use or a refused bind is reported as it is.
  for (const auto& endpoint : candidates(results, host.empty())) {
    acceptor.open(endpoint.protocol(), ec);
    if (ec) continue;
    if (endpoint.address().is_v6() && host.empty()) {
      net::ErrorCode ignored;
      acceptor.set_option(asio::ip::v6_only(false), ignored);
    }
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    break;
  }
  tcp::endpoint bound;
  if (!ec) bound = acceptor.local_endpoint(ec);
  if (ec) {
    logging::Printf("Error setting up listener: %s", address + ": " + ec.message());
    return false;
  }

  logging::Printf("Accepting connections on: %s", internal::addressText(bound));
  // A fault escaping the accept loop ends the process rather than leaving a server
  // that silently takes no more connections.
  asio::co_spawn(context, acceptLoop(std::move(acceptor)), [](std::exception_ptr failure) {
    if (failure) std::rethrow_exception(failure);
  });
  return true;
}

}  // namespace comms
