#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>

#include "net/asio.hpp"

namespace comms::internal {

// Why a connection ends, for a transport that can tell its peer (a WebSocket's
// close code); a byte stream has no way to and ignores it.
enum class Ending {
  kDone,        // the player left, or was idle too long
  kTurnedAway,  // no room now: the peer may try again later
  kStopping,    // the server is going down
  kFault,       // a failure on the server's side ended it
};

// What a read or a write reports: the error, if any, and the bytes moved (also
// on an error: a write may have sent part of its buffers first).
struct IoResult {
  std::error_code error;
  std::size_t bytes = 0;
};

// The byte pipe under a connection: everything that depends on what carries the
// bytes (a TCP socket, TLS over one, a WebSocket) and nothing about lines, slots,
// the front end or the close texts, which the connection keeps for all of them.
//
// One virtual call per read or write, never per byte. All operations except
// TrySendNow run on Executor(), whose handlers run one at a time; at most one
// ReadSome and one Write are outstanding at once.
class Transport {
 public:
  using Clock = std::chrono::steady_clock;

  Transport() = default;
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  virtual ~Transport() = default;

  virtual const asio::any_io_executor& Executor() const = 0;
  // The peer as "address:port", fixed at creation; empty when unknown.
  virtual const std::string& RemoteAddr() const = 0;
  // The port the peer connected to (MSSP reports it); 0 when unknown.
  virtual std::uint16_t LocalPort() const { return 0; }
  // True when each ReadSome yields one whole message, cut to the buffer's size,
  // that is one input line (WebSocket text messages) rather than a stretch of a
  // byte stream. An empty message then comes as 0 bytes without an error.
  virtual bool MessageInput() const { return false; }
  // True when the bytes are encrypted on their way (TLS): compressing them
  // there would let what others make a player see reveal what the player types.
  virtual bool Encrypted() const { return false; }

  // Reads what has arrived into buf, waiting for at least one byte. End of
  // stream is asio::error::eof; CancelRead makes it end with operation_aborted.
  virtual asio::awaitable<IoResult> ReadSome(std::span<char> buf) = 0;
  virtual void CancelRead() = 0;

  // Waits, with no buffer and no task of the caller's, until input may be read
  // (the connection's end and its failure included), then calls done on
  // Executor(); CancelRead makes it end with operation_aborted. An idle
  // connection waits so for its next line with nothing of its own but done.
  // False, without calling done: the transport may hold input it has read
  // already, or reads for itself, and the caller reads with ReadSome instead.
  virtual bool AwaitReadable(std::function<void(std::error_code)> /*done*/) { return false; }
  // After AwaitReadable: reads what has arrived into buf without waiting, as
  // ReadSome would but without its task. nullopt: nothing has (the readiness
  // is gone), and the caller reads with ReadSome.
  virtual std::optional<IoResult> TryReadNow(std::span<char> /*buf*/) { return std::nullopt; }

  // Writes every buffer, in order, as one gather write where the transport can
  // (a message-based one sends one message per buffer). CancelWrite makes it
  // end with operation_aborted.
  virtual asio::awaitable<IoResult> Write(const std::vector<asio::const_buffer>& buffers) = 0;
  virtual void CancelWrite() = 0;

  // Sends what can go at once of buffers, in order, without waiting, from any
  // thread. The connection calls it only under its output lock, only when no
  // Write is outstanding, and never once the connection has begun to close.
  // nullopt: this transport has no such send and everything goes through Write.
  // Otherwise the bytes taken (perhaps none, when the peer's window is full) and
  // an error only for a failure of the connection.
  virtual std::optional<IoResult> TrySendNow(const std::vector<asio::const_buffer>&) { return std::nullopt; }

  // The graceful end: tells the peer no more output follows, and why where it
  // can, and waits, until deadline at most, for the peer to have everything.
  // Input that arrives meanwhile is read and wiped, so that none is left unread
  // at the close.
  virtual asio::awaitable<void> Shutdown(Clock::time_point deadline, Ending why) = 0;
  // Makes Close discard unsent output and reset the connection where the
  // transport can: the peer has stopped reading, or the output failed.
  virtual void Abort() = 0;
  // Releases the connection at once, without waiting; the error of closing.
  virtual std::error_code Close() = 0;
};

}  // namespace comms::internal
