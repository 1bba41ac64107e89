#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "comms/internal/transport.hpp"
#include "net/asio.hpp"
#include "net/burst_log.hpp"

namespace comms::internal {

// How long a peer of the TLS listener has for its handshake.
inline constexpr auto kTlsHandshakeTime = std::chrono::seconds(10);

// The handshake of a connection accepted by the TLS listener, on the socket's
// executor, within kTlsHandshakeTime; then a connection over TLS with the
// options of a TCP one. No direct send: the TLS state belongs to the socket's
// thread. The close sends TLS's close alert before the TCP end. Nothing, and a
// line naming peer in failures (a flood of them is counted, not logged), when
// the handshake fails.
asio::awaitable<std::unique_ptr<Transport>> NewTlsTransport(asio::ip::tcp::socket socket,
                                                            const asio::ip::tcp::endpoint& peer,
                                                            asio::ssl::context& tls, net::BurstLog& failures);

}  // namespace comms::internal
