#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "log/format.hpp"

// The server's settings: six process-wide records with built-in defaults. They
// are written only by Init, during start-up before any other task exists, and
// only read afterwards, from any thread, without locking.
namespace config {

using namespace std::chrono_literals;

struct ServerSettings {
  std::string Name = "Hearth";  // what MUD listings show (MSSP)
  std::string Host = "127.0.0.1";
  std::string Port = "4001";
  std::string Greeting;  // colour tags already turned into escape sequences
  logging::Duration IdleTimeout = std::chrono::minutes(10);
  std::int64_t MaxPlayers = 1024;
  std::string DataDir = ".";
  bool SetPermissions = false;  // the result of the permission probe, never read from the file
};

struct StatsSettings {
  logging::Duration Rate = std::chrono::seconds(10);
  bool GC = false;
};

struct InventorySettings {
  std::int64_t Compact = 4;
  std::int64_t CrowdSize = 10;
};

struct LoginSettings {
  std::int64_t AccountLength = 10;
  std::int64_t PasswordLength = 10;
  std::int64_t SaltLength = 32;
};

struct TelnetSettings {
  // Offer telnet options to every client (prompt marks, hidden passwords, the
  // window width, terminal type, GMCP, MSSP). Off, clients get only refusals.
  bool Negotiate = false;
};

struct DebugSettings {
  bool LongLog = false;
  bool Panic = false;
  bool AllowDump = false;
  bool AllowDebug = false;
  bool Events = false;
  bool Things = false;
};

inline ServerSettings Server;
inline StatsSettings Stats;
inline InventorySettings Inventory;
inline LoginSettings Login;
inline TelnetSettings Telnet;
inline DebugSettings Debug;

// The start-up of the configuration: long log prefix, random seed, the
// configuration file named by the command line (or data/config.zam) located, read
// and applied, the data directory probed, the switch to the short prefix. Exits
// the process with status 2 for any command-line option.
void Init(int argc, char** argv);

}  // namespace config
