#include "comms/comms.hpp"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "comms/internal/address_limit.hpp"
#include "comms/internal/client.hpp"
#include "comms/internal/descriptors.hpp"
#include "comms/internal/leases.hpp"
#include "comms/internal/mssp.hpp"
#include "comms/internal/session.hpp"
#include "comms/internal/tcp_transport.hpp"
#include "comms/internal/texts.hpp"
#include "comms/internal/tls_transport.hpp"
#include "comms/internal/websocket_transport.hpp"
#include "config/server.hpp"
#include "config/tls.hpp"
#include "locks/mutex.hpp"
#include "logging/fault.hpp"
#include "logging/log.hpp"
#include "metrics/tasks.hpp"
#include "net/accept_backoff.hpp"
#include "net/address.hpp"
#include "net/asio.hpp"
#include "net/burst_log.hpp"
#include "net/listener.hpp"
#include "net/pending_limit.hpp"
#include "platform/wipe.hpp"
#include "text/fold.hpp"
#include "tls/tls.hpp"

namespace comms {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The acceptors, for Shutdown to close. The list is guarded; each acceptor
// itself is used on its own executor only.
locks::Mutex acceptorMu;
std::vector<std::shared_ptr<tcp::acceptor>> theAcceptors GUARDED_BY(acceptorMu);
bool stopping GUARDED_BY(acceptorMu) = false;

// How every connection behaves; set by Init, before any connection exists.
std::shared_ptr<const Options> theOptions = std::make_shared<const Options>();

bool isStopping() {
  locks::MutexLock lock(acceptorMu);
  return stopping;
}

// What the close sequence sends a connection that found no slot, each text as
// one write.
std::string busyFarewell() {
  std::string out;
  for (const std::string_view t : {internal::kBusyText, internal::kByeText, internal::kResetText}) {
    out += text::Fold(t, 80);
  }
  return out;
}

// With no descriptor left, the connections waiting on the listening socket are
// taken one at a time with the spare, told that the server is busy and closed,
// as a connection without a slot would be. The number sent away.
std::uint64_t turnAwayWaiting(tcp::acceptor& acceptor, internal::SpareDescriptor& spare, std::error_code why) {
  // The backlog is bounded, but so is what one pass may keep the thread from.
  constexpr std::uint64_t kMostPerPass = 256;
  const std::string farewell = busyFarewell();
  std::uint64_t count = 0;
  while (count < kMostPerPass && spare.Release()) {
    tcp::endpoint peer;
    socklen_t size = static_cast<socklen_t>(peer.capacity());
    const int fd = ::accept4(acceptor.native_handle(), peer.data(), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    const int acceptError = errno;
    if (fd >= 0) {
      peer.resize(size);
      const std::string addr = net::AddressText(peer);
      logging::Printf("Connection from: %s", addr);
      logging::Printf("Connection error: %s, %s", why.message(), addr);
      (void)::send(fd, farewell.data(), farewell.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      // Input left unread would turn the close into a reset, which can lose the farewell.
      char scratch[512];
      while (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
      }
      platform::Wipe(scratch, sizeof scratch);
      ::close(fd);
      logging::Printf("Connection closed: %s", addr);
      ++count;
    }
    spare.Take();
    if (fd < 0 && acceptError != EINTR) break;  // nobody waits, or the spare was not enough
  }
  return count;
}

// Every connection, whatever carries it, starts here, on its own executor.
void startClient(std::unique_ptr<internal::Transport> transport) {
  auto client = internal::NewClient(std::move(transport), theOptions);
  client->Start();
  // Accepted while Shutdown went over the connections: it may not have seen this one.
  if (isStopping()) client->Shutdown();
}

// The TLS listener's own: its context, and the log of its refusals and
// failed handshakes.
struct TlsListener {
  std::shared_ptr<tls::Renewable> context;  // renewed by a reload
  std::shared_ptr<net::BurstLog> refusals;
};

// The TLS listener's context, once it listens, for a reload to renew.
tls::Started startedTls;

// A connection of the TLS listener holds no slot until its handshake is done,
// only its place among the unfinished connections; nor is it logged before:
// a peer that fails the handshake again and again is counted, not logged.
asio::awaitable<void> startTlsClient(tcp::socket socket, tcp::endpoint peer, TlsListener tls,
                                     net::PendingLimit::Ticket admitted) {
  // The certificate of the moment; the connection keeps it whatever a reload brings.
  const auto context = tls.context->Current();
  auto transport = co_await internal::NewTlsTransport(std::move(socket), peer, *context, *tls.refusals);
  admitted.Release();
  if (transport) {
    logging::Printf("Connection from: %s", net::AddressText(peer));
    startClient(std::move(transport));
  }
}

// A place among the unfinished connections for peer of the TLS listener, or
// nothing (logged, counted in a flood) when the limit refuses it.
std::optional<net::PendingLimit::Ticket> admitTls(const tcp::endpoint& peer, net::BurstLog& refusals) {
  net::PendingLimit& pending = net::ProcessPendingLimit();
  const std::string host = net::HostText(peer.address());
  auto admission = pending.TryAdmit(host);
  if (admission.ticket) return std::move(admission.ticket);
  if (admission.addressFull) {
    refusals.Printf("TLS connection refused, too many unfinished from one address", host,
                    "TLS connection refused, %d unfinished from this address: %s", pending.PerAddressLimit(),
                    net::AddressText(peer));
  } else {
    refusals.Printf("TLS connection refused, too many unfinished", net::BurstCounter::kAnyAddress,
                    "TLS connection refused, %d unfinished connections: %s", pending.TotalLimit(),
                    net::AddressText(peer));
  }
  return std::nullopt;
}

// tls: the TLS listener's, or none for plain telnet.
asio::awaitable<void> acceptLoop(std::shared_ptr<tcp::acceptor> acceptor, std::vector<asio::io_context*> contexts,
                                 std::optional<TlsListener> tls) {
  metrics::TaskCount task;
  internal::SpareDescriptor spare;
  net::AcceptBackoff backoff;
  asio::steady_timer pause(acceptor->get_executor());
  std::size_t next = 0;
  for (;;) {
    // Each connection lives on one single-threaded context: its reader, writer
    // and timers never run at the same time and never hand work to another
    // thread. Dealt in turn, the contexts share the connections evenly.
    asio::io_context& home = *contexts[next];
    // The peer comes from the accept itself: one that resets at once has no
    // address left to ask the socket for.
    tcp::endpoint peer;
    auto [ec, socket] = co_await acceptor->async_accept(home, peer, asio::as_tuple(asio::use_awaitable));
    if (!acceptor->is_open()) co_return;  // Shutdown
    if (ec && net::IsExhaustion(ec)) {
      const auto step = backoff.Failed(ec, Clock::now());
      if (step.burstBegins) logging::Printf("Error accepting connection: %s", ec.message());
      if (!spare.Held()) spare.Take();
      if (net::IsOutOfDescriptors(ec)) {
        backoff.TurnedAway(turnAwayWaiting(*acceptor, spare, ec));
      }
      pause.expires_after(step.wait);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    if (ec) {
      logging::Printf("Error accepting connection: %s", ec.message());
      continue;
    }
    if (const auto burst = backoff.Succeeded(Clock::now())) {
      logging::Printf("Accepting again after %d failed accepts (%s) in %s; %d connections turned away as busy",
                      burst->failures, burst->first.message(),
                      logging::Duration(std::chrono::duration_cast<std::chrono::milliseconds>(burst->length)),
                      burst->turnedAway);
    }
    next = (next + 1) % contexts.size();
    if (tls) {
      // Refused at once, before the handshake would hold the descriptor.
      auto admitted = admitTls(peer, *tls->refusals);
      if (!admitted) {
        net::ErrorCode ignored;
        socket.close(ignored);
        continue;
      }
      // As for a telnet connection, which starts within the accept loop.
      asio::co_spawn(home, startTlsClient(std::move(socket), peer, *tls, std::move(*admitted)),
                     logging::EndProcessOnFault);
    } else {
      logging::Printf("Connection from: %s", net::AddressText(peer));
      startClient(internal::NewTcpTransport(std::move(socket), peer));
    }
    // Let the new connection's task get going before the next accept.
    co_await asio::post(acceptor->get_executor(), asio::use_awaitable);
  }
}

// A descriptor limit that cannot hold every slot turns players away as busy before
// the slots are full; the operator should know that from the start.
void warnOfFewDescriptors() {
  // Beside the connections: the spare, the web listener, account and dump files.
  constexpr std::uint64_t kReserve = 16;
  const auto free = internal::FreeDescriptors();
  if (!free) return;
  const std::uint64_t room = *free > kReserve ? *free - kReserve : 0;
  if (room >= static_cast<std::uint64_t>(std::max<std::int64_t>(config::Server.MaxPlayers, 0))) return;
  logging::Printf("The open-file limit leaves room for about %d connections, fewer than Server.MaxPlayers (%d)", room,
                  config::Server.MaxPlayers);
}

// Opens a listening socket on host:port (an empty host: every local address), on
// the first context.
net::BoundListener openAcceptor(std::span<asio::io_context* const> contexts, const std::string& host,
                                const std::string& port) {
  // A context makes its reactor, three descriptors, when it first meets a socket
  // or a timer. Made now, they are counted below, and a connection dealt to a
  // context late cannot find them missing when no descriptor is left.
  for (auto* c : contexts) asio::steady_timer reactorNow(*c);
  return net::BindListener(*contexts.front(), host, port);
}

void startAccepting(std::span<asio::io_context* const> contexts, std::shared_ptr<tcp::acceptor> acceptor,
                    std::optional<TlsListener> tls) {
  {
    locks::MutexLock lock(acceptorMu);
    theAcceptors.push_back(acceptor);
  }
  // A fault escaping the accept loop ends the process rather than leaving a server
  // that silently takes no more connections.
  const auto executor = acceptor->get_executor();
  asio::co_spawn(executor, acceptLoop(std::move(acceptor), {contexts.begin(), contexts.end()}, std::move(tls)),
                 logging::EndProcessOnFault);
}

}  // namespace

void Init(GameFacts facts) {
  theOptions = OptionsFromConfig(std::move(facts));
  if (config::Server.MaxPlayers < 0) {
    logging::Printf("Server.MaxPlayers is negative (%d): no player slots", config::Server.MaxPlayers);
  }
  internal::InitLeases(config::Server.MaxPlayers);
  internal::InitAddressLimit(config::Server.MaxPerAddress);
  // Every connection holds a descriptor; a soft limit below the hard one only
  // turns players away early.
  const auto limit = internal::RaiseDescriptorLimit();
  if (limit && limit->after > limit->before) {
    logging::Printf("Raised the open-file limit from %d to %d", limit->before, limit->after);
  }
  // Connections that are not players yet get a share of the descriptors, and
  // the rest stays the players'.
  std::optional<std::uint64_t> descriptors;
  if (limit && limit->after != RLIM_INFINITY) descriptors = limit->after;
  const std::int64_t pending =
      config::Server.MaxPending > 0 ? config::Server.MaxPending : net::PendingShareOf(descriptors);
  net::InitPendingLimit(config::Server.MaxPendingPerAddress, pending);
  // What MSSP reports as the server's start.
  internal::ServerStarted();
}

bool Listen(std::span<asio::io_context* const> contexts, const std::string& host, const std::string& port) {
  net::BoundListener l = openAcceptor(contexts, host, port);
  if (!l.acceptor) {
    logging::Printf(l.resolveFailed ? "Error resolving local address: %s; set by Server.Host and Server.Port"
                                    : "Error setting up listener: %s; set by Server.Host and Server.Port",
                    l.error);
    return false;
  }
  warnOfFewDescriptors();
  logging::Printf("Accepting connections on: %s", net::AddressText(l.bound));
  startAccepting(contexts, std::make_shared<tcp::acceptor>(std::move(*l.acceptor)), std::nullopt);
  return true;
}

bool StartTLS(std::span<asio::io_context* const> contexts) {
  const std::string& port = config::TLS.Port;
  if (port.empty() || port == "0") return true;
  if (config::TLS.Certificate.empty() || config::TLS.Key.empty()) {
    logging::Printf("TLS.Port %s is set but TLS.Certificate and TLS.Key are not both set; the TLS listener stays off",
                    port);
    return true;
  }
  auto tls = tls::Renewable::FromFiles(config::TLS.Certificate, config::TLS.Key, "TLS listener");
  if (!tls) return true;
  net::BoundListener l = openAcceptor(contexts, config::Server.Host, port);
  if (!l.acceptor) {
    // Like the plain listener's: a server that came up without a port it was
    // given would look well to its supervisor while those players cannot connect.
    logging::Printf(l.resolveFailed ? "Error resolving TLS address: %s; set by Server.Host and TLS.Port"
                                    : "Error setting up TLS listener: %s; set by Server.Host and TLS.Port",
                    l.error);
    return false;
  }
  logging::Printf("Accepting TLS connections on: %s", net::AddressText(l.bound));
  internal::SetListeningTLSPort(l.bound.port());
  auto refusals = std::make_shared<net::BurstLog>(contexts.front()->get_executor());
  startedTls.Set(tls);
  startAccepting(contexts, std::make_shared<tcp::acceptor>(std::move(*l.acceptor)),
                 TlsListener{std::move(tls), std::move(refusals)});
  return true;
}

std::optional<std::string> RenewTLS() { return startedTls.Renew(); }

web::SessionFactory WebSessions() {
  return [](std::shared_ptr<web::Socket> socket) {
    logging::Printf("Connection from: %s", socket->RemoteAddr());
    startClient(internal::NewWebSocketTransport(std::move(socket)));
  };
}

void Shutdown(std::function<void()> whenClosed) {
  std::vector<std::shared_ptr<tcp::acceptor>> acceptors;
  {
    locks::MutexLock lock(acceptorMu);
    if (stopping) return;
    stopping = true;
    acceptors.swap(theAcceptors);
  }
  for (auto& acceptor : acceptors) {
    asio::post(acceptor->get_executor(), [acceptor] {
      net::ErrorCode ignored;
      acceptor->close(ignored);
    });
  }
  for (const auto& c : internal::LiveClients()) c->Shutdown();
  if (whenClosed) internal::WhenNoneLive(std::move(whenClosed));
}

void BindThread(asio::io_context& context) { internal::BindThread(context); }

}  // namespace comms
