#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "metrics/metrics.hpp"
#include "net/asio.hpp"
#include "net/pending_limit.hpp"
#include "tls/tls.hpp"
#include "web/socket.hpp"

// The browser's way in: one HTTP/1.1 listener (HTTPS with a certificate) that
// serves the play page and its files from a folder, upgrades GET /ws to a
// WebSocket for the connection layer, and answers GET /metrics for a
// monitoring system.
namespace web {

using namespace std::chrono_literals;

// What one peer may ask of the listener.
struct Limits {
  std::size_t headerBytes = 8 * 1024;  // request line and header fields: 431 beyond
  // A request must arrive whole within this, so a peer that trickles bytes cannot
  // hold a connection; also how long a kept-alive connection waits for the next.
  std::chrono::nanoseconds requestTimeout = 10s;
  unsigned requestsPerConnection = 100;  // then the connection is closed after the answer
  double requestsPerSecond = 20;         // sustained, per connection: 429 beyond
  double requestBurst = 40;
  // TLS, WebSocket opening and closing handshakes.
  std::chrono::nanoseconds handshakeTimeout = 10s;
  // A WebSocket message: room for the 512-byte input line and then some, so that
  // a long line is the connection's to refuse ("You type too much").
  std::size_t messageBytes = 4096;
  // Sustained, per socket: closed with 1008 beyond. Infinite: no cap (for load
  // tests, which play closed loop).
  double messagesPerSecond = 20;
  double messageBurst = 60;
  // A WebSocket peer that sends nothing at all, not even the answer to our ping
  // at half this time, is gone. Players who are merely idle still answer pings.
  std::chrono::nanoseconds deadPeerTimeout = 60s;
};

struct Options {
  std::string host = "127.0.0.1";        // empty: every local address
  std::string port = "0";                // "0": any free port (the listener logs which)
  std::filesystem::path www;             // the page's folder (GET / is its index.html); empty: built-in
  std::vector<std::string> origins;      // allowed Origin values; empty: the page's own
  std::vector<std::string> metricsFrom;  // addresses or CIDR ranges beside loopback
  std::vector<std::string> proxies;      // peers trusted to name the client (X-Forwarded-For)
  std::shared_ptr<tls::Renewable> tls;   // HTTPS and WSS when set; a reload renews it
  // With tls: plain HTTP on the same port as well, told apart by the first byte
  // a client sends. Pages are sent on to HTTPS and the WebSocket refused, so a
  // browser's password never crosses in the clear; /metrics is served under its
  // usual rule; a peer in proxies, which answers for the browser's side, is
  // served everything. Without: a plain request gets no answer.
  bool plainBesideTls = false;
  const metrics::Registry* metrics = nullptr;  // what /metrics shows; none: 404
  SessionFactory sessions;                     // none: /ws answers 503
  Limits limits;
  // Counts each connection from the accept until its WebSocket upgrade; one
  // the limit refuses is closed at once. None: no limit. The peers in proxies
  // count only toward its total.
  net::PendingLimit* pending = nullptr;
};

// Opens the listener on the first context and accepts for ever, each connection
// on a strand of its own on one of the contexts, dealt in turn, so that the
// WebSockets share the processors as the telnet connections do. Logs
// "Accepting web connections on: URL" and returns the bound endpoint; logs why
// and returns nothing when the address cannot be resolved or bound.
std::optional<asio::ip::tcp::endpoint> Listen(std::span<asio::io_context* const> contexts, Options options);
std::optional<asio::ip::tcp::endpoint> Listen(asio::io_context& context, Options options);

// The server's web listener from the configuration (Web.*, TLS.*; the page from
// the data directory's www/), serving metrics::Default(). Does nothing when
// Web.Port is off; logs and stays off when TLS is asked for (a certificate
// set, Web.TLS not off) but cannot be had.
// Logs and returns false when the address cannot be resolved or bound, which
// ends the start-up. Start-up, after the configuration.
bool Start(std::span<asio::io_context* const> contexts, SessionFactory sessions);

// Reads TLS.Certificate and TLS.Key again for the listener Start opened: new
// handshakes use the new pair, the connections under way go on; a pair that
// cannot be used keeps the old one (logged). A line for the operator, or
// nothing when that listener is off or has no TLS. Safe from any thread.
std::optional<std::string> RenewTLS();

}  // namespace web
