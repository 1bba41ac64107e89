#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "net/asio.hpp"
#include "net/burst_log.hpp"
#include "net/pending_limit.hpp"
#include "web/internal/address.hpp"
#include "web/web.hpp"

namespace web::internal {

// What every connection of one listener reads; fixed once the listener is open.
struct Shared {
  Options options;
  std::filesystem::path www;  // canonical; empty: the built-in page
  std::vector<AddressRange> metricsFrom;
  std::vector<AddressRange> proxies;
  std::shared_ptr<net::BurstLog> refusals;  // the lines of refused requests and failed handshakes
};

// The life of one accepted connection: the TLS handshake when the listener has
// TLS (when it takes plain HTTP beside it, once the first bytes have told which
// the client speaks), then requests one after another until the peer leaves, a
// limit is passed or the connection becomes a WebSocket (then handed to the
// session factory).
// admitted is its place among the unfinished connections, given back at the
// hand-over. Runs on the socket's executor, a strand of its own.
asio::awaitable<void> Serve(asio::ip::tcp::socket socket, std::shared_ptr<const Shared> shared,
                            net::PendingLimit::Ticket admitted);

}  // namespace web::internal
