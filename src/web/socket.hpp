#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "net/asio.hpp"

namespace web {

// Close codes of RFC 6455 that the server sends.
enum class CloseCode : std::uint16_t {
  kNormal = 1000,       // the session is over (the player left, idled out)
  kGoingAway = 1001,    // the server is going down
  kPolicy = 1008,       // the peer broke a rule of ours, such as the message rate
  kServerError = 1011,  // a fault on our side
  kTryAgain = 1013,     // no room now (every player slot taken)
};

// Whether a peer may send code in its close frame (RFC 6455, section 7.4): the
// codes the protocol defines for the wire, and 3000-4999 for libraries and
// applications. 1005 and 1006 only ever stand for "no code" and "no frame";
// anything else is a protocol error, answered with 1002.
bool CloseCodeAllowed(std::uint16_t code);

// What this module reports beside Beast's and Asio's own errors.
enum class Error {
  kMessageRate = 1,  // the peer sent messages faster than allowed
};
const std::error_category& ErrorCategory();
std::error_code make_error_code(Error e);  // NOLINT(readability-identifier-naming): the name ADL looks up

// One WebSocket of the browser endpoint after a successful handshake: a stream of
// whole messages each way. Every message that arrives is one input line (text and
// binary alike); every message sent is binary, since the server's bytes are a
// telnet stream and need not be UTF-8.
//
// Caps: a message longer than the endpoint's limit fails the connection with
// close code 1009 (too big), text that is not UTF-8 with 1007, a frame that
// breaks the protocol (a close code that CloseCodeAllowed refuses among them) with 1002, and messages faster than the
// endpoint's rate with 1008 (Error::kMessageRate); each then comes back from Read as its error. Pings are answered by
// the socket itself, and a peer that stays silent for the endpoint's dead-peer time (it is pinged first) comes back as
// a time-out.
//
// Not thread-safe: every call must run on Executor(), a strand of its own. At
// most one Read, one Write and one Close may be in progress at once; a Read may
// be in progress during a Write and during a Close (which ends it).
class Socket {
 public:
  virtual ~Socket() = default;

  // The next message. bytes stays valid until the next Read, which wipes it
  // first; so does the destructor. On error bytes is empty. The peer's close
  // frame and a plain end of the TCP stream both come back as asio::error::eof,
  // like the end of a TCP connection.
  struct Message {
    std::span<char> bytes;
    std::error_code error;
  };
  virtual asio::awaitable<Message> Read() = 0;

  // Sends bytes as one binary message; an error when that failed.
  virtual asio::awaitable<std::error_code> Write(std::string_view bytes) = 0;

  // Sends the close frame and waits (for the endpoint's handshake time) for the
  // peer's answer; the TCP connection is closed afterwards. Does nothing once the
  // socket is closing or closed, whoever began it.
  virtual asio::awaitable<std::error_code> Close(CloseCode code) = 0;

  // Closes the TCP connection at once, without a close frame; operations in
  // progress end with asio::error::operation_aborted.
  virtual void Abort() = 0;

  virtual const asio::any_io_executor& Executor() const = 0;
  // The peer as "a.b.c.d:port", or "client via a.b.c.d:port" behind a trusted
  // proxy; fixed at the handshake.
  virtual const std::string& RemoteAddr() const = 0;
  // The subprotocol agreed at the handshake, or empty when the peer asked for
  // none that the server speaks.
  virtual const std::string& Subprotocol() const = 0;
};

// The subprotocol of MUD clients in browsers; chosen when the peer offers it.
inline constexpr std::string_view kSubprotocol = "terminal.mudstandards.org";

// Takes over each socket whose handshake succeeded. Called on the socket's
// strand; the socket is the callee's from then on.
using SessionFactory = std::function<void(std::shared_ptr<Socket>)>;

}  // namespace web

template <>
struct std::is_error_code_enum<web::Error> : std::true_type {};
