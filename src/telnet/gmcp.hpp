#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// GMCP, the MUD clients' structured messages: "Package.Message" and JSON text,
// carried in telnet subnegotiations of option 201. This is the part that reads
// what a client sends; pure and socket-free, used under its connection's lock.
namespace telnet {

// The most packages one client may name, and the longest name kept: enough for
// every real client, and a bound on what a client can make us hold.
inline constexpr std::size_t kMaxGMCPPackages = 64;
inline constexpr std::size_t kMaxGMCPName = 64;

// What one message from the client asks of us.
struct GMCPAnswer {
  std::string reply;       // a message to send back ("Core.Ping"), or empty
  bool malformed = false;  // broken JSON or JSON of the wrong shape: ignored
  bool hello = false;      // Core.Hello: Client() has changed
};

// One client's GMCP state: who it says it is and the packages it takes.
class GMCPClient {
 public:
  // Handles one message ("Core.Supports.Set [\"Room 1\"]"). Messages of other
  // packages are ignored.
  GMCPAnswer Handle(std::string_view message);
  // Whether the client named package, or one of its sub-packages, in
  // Core.Supports. Letter case does not matter.
  bool Supports(std::string_view package) const;
  // The client's name and version from Core.Hello, as one text; empty before.
  const std::string& Client() const { return client_; }

 private:
  void supports(std::string_view verb, const std::vector<std::string>& names);

  std::string client_;
  std::vector<std::string> packages_;  // lower case, without versions, no repeats
};

// The payload of a GMCP subnegotiation: the message name, and a blank and the
// JSON text when there is one.
std::string GMCPPayload(std::string_view message, std::string_view json);

}  // namespace telnet
