#include "comms/comms.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "comms/internal/address.hpp"
#include "comms/internal/client.hpp"
#include "comms/internal/leases.hpp"
#include "comms/internal/session.hpp"
#include "comms/internal/tcp_transport.hpp"
#include "config/config.hpp"
#include "log/log.hpp"
#include "net/asio.hpp"
#include "stats/collector.hpp"

namespace comms {
namespace {

using asio::ip::tcp;

// The acceptor, for Shutdown to close. The pointer is guarded; the acceptor
// itself is used on its own executor only.
std::mutex acceptorMu;
std::shared_ptr<tcp::acceptor> theAcceptor;  // guarded by acceptorMu
bool stopping = false;                       // guarded by acceptorMu

bool isStopping() {
  std::lock_guard lock(acceptorMu);
  return stopping;
}

asio::awaitable<void> acceptLoop(std::shared_ptr<tcp::acceptor> acceptor, std::vector<asio::io_context*> contexts) {
  stats::TaskCount task;
  std::size_t next = 0;
  for (;;) {
    // Each connection lives on one single-threaded context: its reader, writer
    // and timers never run at the same time and never hand work to another
    // thread. Dealt in turn, the contexts share the connections evenly.
    asio::io_context& home = *contexts[next];
    next = (next + 1) % contexts.size();
    auto [ec, socket] = co_await acceptor->async_accept(home, asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted && !acceptor->is_open()) co_return;  // Shutdown
    if (ec) {
      logging::Printf("Error accepting connection: %s", ec.message());
      continue;
    }
    net::ErrorCode peerError;
    const tcp::endpoint peer = socket.remote_endpoint(peerError);
    logging::Printf("Connection from: %s", peerError ? std::string() : internal::addressText(peer));
    auto client = internal::newClient(internal::NewTcpTransport(std::move(socket)));
    client->Start();
    // Accepted while Shutdown went over the connections: it may not have seen this one.
    if (isStopping()) client->Shutdown();
    // Let the new connection's task get going before the next accept.
    co_await asio::post(acceptor->get_executor(), asio::use_awaitable);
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

bool Listen(std::span<asio::io_context* const> contexts, const std::string& host, const std::string& port) {
  asio::io_context& context = *contexts.front();
  const std::string address = internal::joinHostPort(host, port);
  net::ErrorCode ec;
  tcp::resolver resolver(context);
  const auto results = resolver.resolve(host, port, tcp::resolver::passive, ec);
  if (!ec && results.empty()) ec = asio::error::host_not_found;
  if (ec) {
    logging::Printf("Error resolving local address: %s", address + ": " + ec.message());
    return false;
  }

  auto acceptorHandle = std::make_shared<tcp::acceptor>(context);
  tcp::acceptor& acceptor = *acceptorHandle;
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
  {
    std::lock_guard lock(acceptorMu);
    theAcceptor = acceptorHandle;
  }
  asio::co_spawn(context, acceptLoop(acceptorHandle, {contexts.begin(), contexts.end()}),
                 [](std::exception_ptr failure) {
                   if (failure) std::rethrow_exception(failure);
                 });
  return true;
}

void Shutdown() {
  std::shared_ptr<tcp::acceptor> acceptor;
  {
    std::lock_guard lock(acceptorMu);
    if (stopping) return;
    stopping = true;
    acceptor = std::move(theAcceptor);
  }
  if (acceptor) {
    asio::post(acceptor->get_executor(), [acceptor] {
      net::ErrorCode ignored;
      acceptor->close(ignored);
    });
  }
  for (const auto& c : internal::LiveClients()) c->Shutdown();
}

std::size_t Connections() { return internal::LiveClientCount(); }

}  // namespace comms
