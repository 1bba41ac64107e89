#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "logging/fault.hpp"
#include "logging/log.hpp"
#include "net/accept_backoff.hpp"
#include "net/address.hpp"
#include "net/asio.hpp"
#include "net/burst_log.hpp"
#include "net/listener.hpp"
#include "net/pending_limit.hpp"
#include "web/internal/address.hpp"
#include "web/internal/session.hpp"
#include "web/web.hpp"

namespace web {
namespace {

using asio::ip::tcp;

// A fault in one web connection ends only that connection, as with players'
// connections, unless Debug.Panic asks for the process to end.
void finished(const std::string& peer, std::exception_ptr failure) {
  logging::TaskEnded(failure, "WEB CONNECTION PANICKED: %s", peer);
}

asio::awaitable<void> acceptLoop(tcp::acceptor acceptor, std::vector<asio::io_context*> contexts,
                                 std::shared_ptr<const internal::Shared> shared) {
  // Out of descriptors or kernel memory, an accept fails again at once: without
  // a pause the loop would spin and fill the log. The waiting browsers stay in
  // the backlog until a descriptor is free.
  net::AcceptBackoff backoff;
  asio::steady_timer pause(acceptor.get_executor());
  for (std::size_t next = 0;; next = (next + 1) % contexts.size()) {
    auto [ec, socket] =
        co_await acceptor.async_accept(asio::make_strand(*contexts[next]), asio::as_tuple(asio::use_awaitable));
    if (ec && net::IsExhaustion(ec)) {
      const auto step = backoff.Failed(ec, net::AcceptBackoff::Clock::now());
      if (step.burstBegins) logging::Printf("Error accepting web connection: %s", ec.message());
      pause.expires_after(step.wait);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    if (ec) {
      logging::Printf("Error accepting web connection: %s", ec.message());
      continue;
    }
    if (const auto burst = backoff.Succeeded(net::AcceptBackoff::Clock::now())) {
      logging::Printf("Accepting web connections again after %d failed accepts (%s) in %s", burst->failures,
                      burst->first.message(),
                      logging::Duration(std::chrono::duration_cast<std::chrono::milliseconds>(burst->length)));
    }
    net::ErrorCode peerError;
    const tcp::endpoint peer = socket.remote_endpoint(peerError);
    const std::string peerText = peerError ? std::string("unknown peer") : net::AddressText(peer);
    net::PendingLimit::Ticket admitted;
    if (net::PendingLimit* pending = shared->options.pending; pending != nullptr && !peerError) {
      // Refused before a byte is read: waiting for the request would hold the
      // descriptor that the limit is there to keep free.
      const std::string host = net::HostText(peer.address());
      auto admission = pending->TryAdmit(host, internal::AnyContains(shared->proxies, peer.address()));
      if (!admission.ticket) {
        if (admission.addressFull) {
          shared->refusals->Printf("Web connection refused, too many unfinished from one address", host,
                                   "Web connection refused, %d unfinished from this address: %s",
                                   pending->PerAddressLimit(), peerText);
        } else {
          shared->refusals->Printf("Web connection refused, too many unfinished", net::BurstCounter::kAnyAddress,
                                   "Web connection refused, %d unfinished connections: %s", pending->TotalLimit(),
                                   peerText);
        }
        net::ErrorCode ignored;
        socket.close(ignored);
        continue;
      }
      admitted = std::move(*admission.ticket);
    }
    // A page's answers and a game's messages are small writes, often two in a
    // row: Nagle's algorithm would hold the second until the browser's delayed
    // acknowledgement, some 40 ms later.
    net::ErrorCode ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto executor = socket.get_executor();
    asio::co_spawn(executor, internal::Serve(std::move(socket), shared, std::move(admitted)),
                   [peerText](std::exception_ptr failure) { finished(peerText, failure); });
  }
}

}  // namespace

std::optional<tcp::endpoint> Listen(asio::io_context& context, Options options) {
  asio::io_context* const one[] = {&context};
  return Listen(one, std::move(options));
}

std::optional<tcp::endpoint> Listen(std::span<asio::io_context* const> contexts, Options options) {
  asio::io_context& context = *contexts.front();
  net::BoundListener l = net::BindListener(context, options.host, options.port);
  if (!l.acceptor) {
    logging::Printf(l.resolveFailed ? "Error resolving web address: %s" : "Error setting up web listener: %s", l.error);
    return std::nullopt;
  }

  auto shared = std::make_shared<internal::Shared>();
  if (!options.www.empty()) {
    std::error_code fsError;
    shared->www = std::filesystem::canonical(options.www, fsError);
    if (fsError) {
      logging::Printf("Web page folder %s: %s; the built-in page is served", options.www.string(), fsError.message());
      shared->www.clear();
    }
  }
  shared->metricsFrom = internal::ParseRanges(options.metricsFrom, "Web.MetricsFrom");
  shared->proxies = internal::ParseRanges(options.proxies, "Web.Proxies");
  shared->refusals = std::make_shared<net::BurstLog>(context.get_executor());
  const bool tls = options.tls != nullptr;
  const bool plainToo = tls && options.plainBesideTls;
  shared->options = std::move(options);

  logging::Printf("Accepting web connections on: %s://%s%s", tls ? "https" : "http", net::AddressText(l.bound),
                  plainToo ? " (and plain HTTP, sent on to HTTPS)" : "");
  asio::co_spawn(context, acceptLoop(std::move(*l.acceptor), {contexts.begin(), contexts.end()}, std::move(shared)),
                 [](std::exception_ptr failure) {
                   if (failure) std::rethrow_exception(failure);
                 });
  return l.bound;
}

}  // namespace web
