#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/login.hpp"
#include "config/mssp.hpp"
#include "config/server.hpp"
#include "config/telnet.hpp"
#include "has/model.hpp"
#include "logging/format.hpp"

namespace comms {

// What the connections tell MUD clients about the game, from the modules that
// know it; the server's main assembles them. Any may be left empty: MSSP then
// lists no players and no version after the name of the code, and no client
// is sent Room.Info.
struct GameFacts {
  // The players in the world now, for MSSP's PLAYERS. Called on any
  // connection's thread, outside every lock of the world.
  std::function<std::int64_t()> players;
  // The server's version, for MSSP's CODEBASE.
  std::string version;
  // The JSON text of GMCP's Room.Info for a location, or nothing for a thing
  // that is no location of the world. Called under the locks of the command
  // that delivers to the player.
  std::function<std::optional<std::string>(const std::shared_ptr<has::Thing>&)> roomInfo;
};

// How every connection behaves, read from the configuration once, at start-up
// (OptionsFromConfig), and shared by all of them: a connection reads no
// setting of its own. Each field starts as its setting's built-in value.
struct Options {
  // Telnet.Negotiate and Telnet.Compress; every telnet setting comes along.
  config::TelnetSettings telnet;
  // Server.IdleTimeout: how long a line may take to come, and a write to go.
  logging::Duration idleTimeout = config::ServerSettings{}.IdleTimeout;
  // Login.Timeout: how long a connection may take to log in; 0 or less: no limit.
  logging::Duration loginTimeout = config::LoginSettings{}.Timeout;
  // Server.Name and the MSSP settings: what MSSP lists beside the facts.
  std::string name = config::ServerSettings{}.Name;
  config::MSSPSettings mssp;
  GameFacts facts;
};

// The options from the settings as they stand, with the game's facts.
std::shared_ptr<const Options> OptionsFromConfig(GameFacts facts);

}  // namespace comms
