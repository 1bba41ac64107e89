#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>

#include "net/asio.hpp"
#include "net/pending_limit.hpp"
#include "web/internal/address.hpp"
#include "web/internal/session.hpp"
#include "web/internal/stream.hpp"

namespace web::internal {

// The requests of one connection, one after another, until the peer leaves, a
// limit is passed or the connection becomes a WebSocket (then handed to the
// session factory). received is what was read from the stream already, the
// start of the first request; plainBesideTls tells a plain connection to the
// HTTPS port (Options::plainBesideTls); tcpPeer is the TCP peer; admitted is the
// connection's place among the unfinished ones, given back at the hand-over.
// Runs on the stream's executor.
asio::awaitable<void> ServeRequests(Stream stream, asio::const_buffer received, bool plainBesideTls, Requester tcpPeer,
                                    std::shared_ptr<const Shared> shared, net::PendingLimit::Ticket admitted);

}  // namespace web::internal
