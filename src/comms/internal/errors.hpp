#pragma once

#include <system_error>

// The errors a connection records of its own, and which recorded errors still let
// output through to the peer.
namespace comms::internal {

// "Server Full": no player slot was free. Temporary.
std::error_code NoLeaseError();
// No complete line arrived before the read deadline. Temporary.
std::error_code ReadTimeoutError();
// Output could not be written before the write deadline. Temporary.
std::error_code WriteTimeoutError();

// Server.MaxPerAddress connections from the peer's address are open already.
// Temporary, so that the peer is told the server is busy.
std::error_code AddressLimitError();
// The peer has neither logged in nor created an account within Login.Timeout.
// Temporary: the connection ends as an idle one does.
std::error_code LoginTimeoutError();

// A fault, logged where it was caught, ended the connection's own work outside
// its reader (the greeting's timer). Temporary, so that the player still gets the
// goodbye.
std::error_code FaultError();

// The server is stopping: every connection ends through its close sequence.
// Temporary, so that the player is told.
std::error_code ShutdownError();

// Whether ec is a time-out of the read or the write deadline, or of the login.
bool IsTimeout(std::error_code ec);
// Whether ec turned the connection away before its front end began: no slot, or
// too many from its address. Such a connection holds no slot.
bool IsTurnedAway(std::error_code ec);
// Whether the connection can still be written to after ec was recorded: the
// refusals, the front end's own closing, the time-outs and the server's shutdown. Everything else (end of stream,
// socket failures, output overflow) is final.
bool IsTemporary(std::error_code ec);

}  // namespace comms::internal
