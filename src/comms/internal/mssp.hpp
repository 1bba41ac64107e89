#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "comms/options.hpp"

// MSSP, the MUD server status protocol: the table a listing's crawler or a MUD
// client reads from a connection (telnet option 70). Pure; safe on any thread.
namespace comms::internal {

// What the connection and the running server add to the options.
struct MSSPFacts {
  std::int64_t players = 0;   // in the world now
  std::time_t started = 0;    // the server's start, as Unix time
  std::uint16_t port = 0;     // the port this client connected to; 0: unknown
  std::uint16_t tlsPort = 0;  // the port of telnet over TLS; 0: none listens
};

// The port the TLS listener listens on, 0 while none does: set by the listener
// once it listens, read by every connection's MSSP. Thread-safe.
void SetListeningTLSPort(std::uint16_t port);
std::uint16_t ListeningTLSPort();

// The subnegotiation's payload: MSSP_VAR name MSSP_VAL value, for NAME, PLAYERS,
// UPTIME and the codebase with the version of options' facts, the ports (PORT,
// and SSL and TLS with the TLS listener's port when it listens), the protocol
// flags as 1 or 0, CRAWL DELAY and the MSSP settings that are set. Numbers are
// decimal digits (CRAWL DELAY may be -1); no value holds VAR, VAL, IAC or NUL.
std::string MSSPVariables(const Options& options, const MSSPFacts& facts);

}  // namespace comms::internal
