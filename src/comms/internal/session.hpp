#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "comms/options.hpp"
#include "has/model.hpp"
#include "locks/mutex.hpp"
#include "telnet/gmcp.hpp"
#include "telnet/output.hpp"
#include "telnet/protocol.hpp"

namespace comms::internal {

// When the server started, as Unix time: fixed by the first call, which the
// start-up makes.
std::time_t ServerStarted();

// The width a client's window gives the fold: 80 when unknown or 0, otherwise
// clamped to 20..250.
int FoldWidth(std::optional<int> window);

// What carries a connection's telnet. A stream is a telnet or MUD client over
// TCP or TLS. A WebSocket is the play page (or a client like it): it reads the
// telnet stream of each message, takes IAC WILL ECHO and IAC WONT ECHO as "hide"
// and "show" what is typed, and asks for nothing itself. So it is offered
// nothing, told of hidden input without being asked, sent no go-ahead (where a
// message ends is where a prompt ends) and always gets a 255 byte as IAC IAC;
// should it negotiate after all, it is answered as a stream is.
enum class Channel { kStream, kWebSocket };

// One connection's telnet: the protocol, what the client has told about itself
// (window, terminal, GMCP packages) and the output options that follow from it.
// Socket-free: whatever must go to the client comes back as bytes, which the
// connection queues in order with the rest of its output. Thread-safe: the
// reader feeds it while any task writes through it.
class TelnetSession {
 public:
  // options: the connections' settings and the game's facts for MSSP and
  // GMCP. MCCP2 may be offered and agreed to on a stream, with negotiation and
  // Telnet.Compress, unless it is encrypted: what others make a player see,
  // compressed beside what the player types, would tell of the typing.
  explicit TelnetSession(std::shared_ptr<const Options> options, Channel channel = Channel::kStream,
                         bool encrypted = false);
  // remoteAddr names the peer in log lines; port is the port the client
  // connected to, for MSSP. Set once, before the first Feed.
  void SetPeer(std::string remoteAddr, std::uint16_t port) EXCLUDES(mu_);

  // The read path: takes the telnet commands out of one read, in place, and
  // returns the number of data bytes now at its front. What the client must be
  // told in answer is appended to reply.
  std::size_t Feed(std::span<char> bytes, std::string& reply) EXCLUDES(mu_);

  // What the last Feed asked of the output's compression (MCCP2): to start the
  // compressed stream after its reply, or to end it before the reply.
  enum class Compression { kUnchanged, kStart, kEnd };
  Compression TakeCompression() EXCLUDES(mu_);

  // The greeting-time offers: they go out in front of the next output Shape
  // makes, in the same write as the greeting.
  void Offer() EXCLUDES(mu_);
  // The offers made and not yet sent, taken to go out on their own: the
  // greeting then waits for the client's answers.
  std::string TakeOffers() EXCLUDES(mu_);
  // Whether the greeting should wait for the client to describe itself: with
  // negotiation, the offers asked a telnet stream for its window and terminal,
  // and the play page tells its window as it connects.
  bool AwaitsDescription() const { return options_->telnet.Negotiate; }
  // A stream has told its window and terminal, or refused to (see
  // telnet::Protocol::Described); a WebSocket has told its window.
  bool Described() const EXCLUDES(mu_);

  // The write path: data as this client is to get it (see Shape of output.hpp),
  // the prompt and its mark after it when prompted.
  std::string Shape(std::string_view data, bool prompted) EXCLUDES(mu_);
  // The bytes that hide the player's typing or show it again, and the line end
  // of a hidden line the client did not show (see has::Writer::HideInput);
  // empty when the client agreed to nothing of the kind.
  std::string HideInput(bool hidden) EXCLUDES(mu_);
  // Whether the client takes GMCP messages of package.
  bool Supports(std::string_view package) const EXCLUDES(mu_);
  // One GMCP message, framed; empty unless the client takes its package.
  std::string Data(std::string_view message, std::string_view json) const EXCLUDES(mu_);
  // Room.Info for the player's new location, framed; empty unless the client
  // takes Room. Called under the locks of the delivering command.
  std::string Located(const std::shared_ptr<has::Thing>& location) const EXCLUDES(mu_);

  // How this client's output is shaped now, from what it has told.
  telnet::OutputOptions Shaping() const EXCLUDES(mu_);

 private:
  void react(std::uint32_t events, std::string& reply) REQUIRES(mu_);
  void handleGMCP(std::string_view message, std::string& reply) REQUIRES(mu_);
  std::string msspVariables() const REQUIRES(mu_);
  void updateOptions() REQUIRES(mu_);
  bool supports(std::string_view package) const REQUIRES(mu_);

  const std::shared_ptr<const Options> options_;
  const Channel channel_;

  mutable locks::Mutex mu_;
  std::string remoteAddr_ GUARDED_BY(mu_);
  std::uint16_t port_ GUARDED_BY(mu_) = 0;
  telnet::Protocol telnet_ GUARDED_BY(mu_);
  telnet::GMCPClient gmcp_ GUARDED_BY(mu_);
  telnet::OutputOptions output_ GUARDED_BY(mu_);
  std::string offers_ GUARDED_BY(mu_);            // not yet sent
  bool loggedMalformed_ GUARDED_BY(mu_) = false;  // one log line per connection at most
  bool loggedCharset_ GUARDED_BY(mu_) = false;    // one log line per connection at most
  bool loggedHello_ GUARDED_BY(mu_) = false;      // one log line per connection at most
  bool hidden_ GUARDED_BY(mu_) = false;           // the player's typing is to be hidden
  Compression compression_ GUARDED_BY(mu_) = Compression::kUnchanged;
};

}  // namespace comms::internal
