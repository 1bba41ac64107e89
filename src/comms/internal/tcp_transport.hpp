#pragma once

#include <cstdint>
#include <memory>
#include <system_error>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "comms/internal/transport.hpp"
#include "net/asio.hpp"

namespace comms::internal {

// How long the close waits for the peer to take the last output.
inline constexpr auto kLingerTime = std::chrono::seconds(10);

// Keep-alive probes: the first after this much silence, then one per interval;
// after this many unanswered the link counts as dead. A player whose link died
// silently is out of the world, and their account free again, within about two
// minutes rather than the system's two hours.
inline constexpr auto kKeepAliveIdle = std::chrono::seconds(60);
inline constexpr auto kKeepAliveInterval = std::chrono::seconds(10);
inline constexpr int kKeepAliveProbes = 6;

// The options of every player's TCP socket, whatever runs over it: keep-alive
// with the probes above, the linger time, no-delay on, small kernel buffers.
// Errors are ignored, as a system without some of them keeps its own.
void SetPlayerSocketOptions(asio::ip::tcp::socket& socket);

// The port the peer connected to; 0 when the system cannot say.
std::uint16_t LocalPortOf(const asio::ip::tcp::socket& socket);

// Makes the socket's close a reset that discards unsent output: for a peer that
// stopped reading, or output that failed.
void ResetOnClose(asio::ip::tcp::socket& socket);

// Closes the socket without waiting: its linger is switched off first, unless
// ResetOnClose made the close a reset (reset). The error of closing.
std::error_code CloseAtOnce(asio::ip::tcp::socket& socket, bool reset);

// How long the close goes on reading, once the peer has acknowledged all the
// output, for the peer to end its side.
inline constexpr auto kCloseDrainTime = std::chrono::seconds(2);

// The end of a TCP connection after its last output: the FIN, then a wait,
// until deadline at most, for the peer to acknowledge everything and then, for
// kCloseDrainTime at most, to end its side. Input that still comes meanwhile is
// read and wiped: a close with input unread is a reset, and a reset can make
// the peer's system throw away what its client has not read yet. timer paces
// the checks.
asio::awaitable<void> AwaitDelivery(asio::ip::tcp::socket& socket, asio::steady_timer& timer,
                                    Transport::Clock::time_point deadline);

// A connection over an accepted TCP socket: sets its options and implements
// TrySendNow with a non-blocking send. peer is the address the accept
// reported: asked of the socket afterwards, a peer that has already reset is
// gone.
std::unique_ptr<Transport> NewTcpTransport(asio::ip::tcp::socket socket, const asio::ip::tcp::endpoint& peer);

}  // namespace comms::internal
