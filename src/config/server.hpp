#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "config/setting.hpp"
#include "logging/format.hpp"

// NOLINTBEGIN(readability-identifier-naming): fields are spelled as their keys.
#define HEARTH_SERVER_SETTINGS(X)                                                                                      \
  X(Server, Name, std::string, "Hearth", Text, kAny, "the server's name as MUD listings show it (MSSP)")               \
  X(Server, Host, std::string, "127.0.0.1", Text, kAny, "the address to listen on; empty: every local address")        \
  X(Server, Port, std::string, "4001", Text, kAny, "the TCP port to listen on")                                        \
  X(Server, Greeting, std::string, "", Colorized, kAny, "what every new connection is shown first")                    \
  X(Server, IdleTimeout, logging::Duration, std::chrono::minutes(10), Duration, kPositive,                             \
    "how long a connection may stay silent, or leave its output untaken, before it is closed")                         \
  X(Server, MaxPlayers, std::int64_t, 1024, Integer, kNonNegative,                                                     \
    "connections served at once; also sizes the message-buffer pool")                                                  \
  X(Server, MaxPerAddress, std::int64_t, 0, Integer, kNonNegative,                                                     \
    "connections at once from one peer address; 0: no limit")                                                          \
  X(Server, MaxPendingPerAddress, std::int64_t, 64, Integer, kNonNegative,                                             \
    "web connections before their upgrade and TLS ones before their handshake, at once from one address; 0: no limit") \
  X(Server, MaxPending, std::int64_t, 0, Integer, kNonNegative,                                                        \
    "such connections in all; 0: a quarter of the open-file limit")

namespace config {

// The server's settings, and what start-up derives beside them. Like every
// record, written only by config::Init during start-up, before any other task
// exists, and read afterwards from any thread without a lock.
struct ServerSettings {
  HEARTH_SERVER_SETTINGS(HEARTH_SETTING_FIELD)
  std::string DataDir = ".";    // the configuration file's directory, never read from the file
  bool SetPermissions = false;  // the result of the permission probe, never read from the file
};

inline ServerSettings Server;

}  // namespace config
// NOLINTEND(readability-identifier-naming)
