#pragma once

#include <memory>

#include "comms/internal/transport.hpp"
#include "web/socket.hpp"

namespace comms::internal {

// A connection over a WebSocket of the web listener: every message that arrives
// is one input line, every delivery goes out as one message, and the close
// frame says why the connection ended (1000 when the player left or idled out,
// 1013 when the server was too busy, 1001 when it stops, 1011 after a fault).
// The peer address is the socket's, the client a trusted proxy names included.
std::unique_ptr<Transport> NewWebSocketTransport(std::shared_ptr<web::Socket> socket);

// The close code that tells a WebSocket peer why its connection ended.
web::CloseCode CloseCodeOf(Ending why);

}  // namespace comms::internal
