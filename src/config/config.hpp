#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "log/format.hpp"

// The server's settings: process-wide records with built-in defaults. They
// are written only by Init, during start-up before any other task exists, and
// only read afterwards, from any thread, without locking.
namespace config {

using namespace std::chrono_literals;

// The records and their fields are spelled as the configuration file's keys are
// written in the operator's guide: SERVER.MAXPLAYERS is Server.MaxPlayers.
// NOLINTBEGIN(readability-identifier-naming)
struct ServerSettings {
  std::string Name = "Hearth";  // what MUD listings show (MSSP)
  std::string Host = "127.0.0.1";
  std::string Port = "4001";
  std::string Greeting;  // colour tags already turned into escape sequences
  logging::Duration IdleTimeout = std::chrono::minutes(10);
  std::int64_t MaxPlayers = 1024;
  std::int64_t MaxPerAddress = 0;  // connections at once from one peer address; 0: no limit
  // Web connections before their WebSocket upgrade and TLS connections before
  // their handshake: at once from one peer address (0: no limit), and in all
  // (0: a quarter of the open-file limit).
  std::int64_t MaxPendingPerAddress = 64;
  std::int64_t MaxPending = 0;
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

// How new password hashes are made. Either kind of stored hash is always read.
enum class PasswordHash { sha512, argon2id };

struct LoginSettings {
  std::int64_t AccountLength = 10;
  std::int64_t PasswordLength = 10;
  std::int64_t SaltLength = 32;
  bool Throttle = false;  // slow failed logins per peer address and per account
  PasswordHash Hash = PasswordHash::sha512;
  logging::Duration Timeout{0};  // to log in or create an account from connecting; 0: no limit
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

// The browser listener (HTTP, the play page, WebSocket, metrics). Off unless a
// port is set.
struct WebSettings {
  std::string Host = "127.0.0.1";
  std::string Port = "0";                // "0" or empty: no web listener
  std::vector<std::string> Origins;      // Origin values allowed beside the page's own
  std::vector<std::string> MetricsFrom;  // addresses or CIDR ranges allowed /metrics beside loopback
  std::vector<std::string> Proxies;      // peers whose forwarded client addresses are believed
};

// Encryption. The web listener speaks HTTPS when both files are set; relative
// paths are taken from the data directory.
struct TLSSettings {
  std::string Certificate;  // PEM certificate chain
  std::string Key;          // PEM private key
  std::string Port = "0";   // "0" or empty: no telnet-over-TLS listener
};

inline ServerSettings Server;
inline StatsSettings Stats;
inline InventorySettings Inventory;
inline LoginSettings Login;
inline TelnetSettings Telnet;
inline DebugSettings Debug;
inline WebSettings Web;
inline TLSSettings TLS;
// NOLINTEND(readability-identifier-naming)

// The start-up of the configuration: long log prefix, random seed, the
// configuration file named by the command line (or data/config.zam) located, read
// and applied, the data directory probed, the switch to the short prefix. Exits
// the process with status 2 for any command-line option.
void Init(int argc, char** argv);

}  // namespace config
