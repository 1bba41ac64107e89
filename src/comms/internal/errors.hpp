#pragma once

#include <system_error>

// The errors a connection records of its own, and which recorded errors still let
// output through to the peer.
namespace comms::internal {

// "Server Full": no player slot was free. Temporary.
std::error_code noLeaseError();
// No complete line arrived before the read deadline. Temporary.
std::error_code readTimeoutError();
// Output could not be written before the write deadline. Temporary.
std::error_code writeTimeoutError();

// The server is stopping: every connection ends through its close sequence.
// Temporary, so that the player is told.
std::error_code shutdownError();

// Whether ec is a time-out of the read or the write deadline.
bool isTimeout(std::error_code ec);
// Whether the connection can still be written to after ec was recorded: the slot
// refusal, the front end's own closing, the deadlines' time-outs and the server's
// shutdown. Everything else (end of stream, socket failures, output overflow) is
// final.
bool isTemporary(std::error_code ec);

}  // namespace comms::internal
