#pragma once

#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "comms/internal/transport.hpp"
#include "net/asio.hpp"

namespace comms::internal {

// How long the close waits for the peer to take the last output.
inline constexpr auto kLingerTime = std::chrono::seconds(10);

// A connection over an accepted TCP socket: sets its options (keep-alive, the
// linger time, no-delay on, small kernel buffers) and implements TrySendNow
// with a non-blocking send.
std::unique_ptr<Transport> NewTcpTransport(asio::ip::tcp::socket socket);

}  // namespace comms::internal
