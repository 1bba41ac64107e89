#pragma once

#include <string>

#include <boost/asio/io_context.hpp>

#include "net/asio.hpp"

// The server's front door: the listening socket, the player slots and one
// connection per accepted peer.
namespace comms {

// Sizes the player slots from Server.MaxPlayers. Start-up, after the configuration.
void Init();

// Opens the listening socket on host:port (an empty host: every local address) and
// starts accepting on context, for ever. Logs and returns false when the address
// cannot be resolved or the socket cannot be opened; true once accepting has begun.
bool Listen(asio::io_context& context, const std::string& host, const std::string& port);

}  // namespace comms
