#pragma once

#include <chrono>
#include <string>

#include "config/debug.hpp"
#include "config/inventory.hpp"
#include "config/login.hpp"
#include "config/mssp.hpp"
#include "config/players.hpp"
#include "config/server.hpp"
#include "config/stats.hpp"
#include "config/telnet.hpp"
#include "config/tls.hpp"
#include "config/web.hpp"

// The server's settings: process-wide records with built-in defaults, one header
// per record (config/server.hpp, config/debug.hpp, ...), each setting one row of
// its record's list (config/setting.hpp says how). A module includes the records
// it reads; this header is all of them and the start-up. The records are written
// only by Init, during start-up before any other task exists, and only read
// afterwards, from any thread, without locking.
namespace config {

using namespace std::chrono_literals;

// What the program says of itself: the whole answer to --version and the first
// line of the log.
struct Identity {
  std::string version;    // one or more lines, each ending in a line feed
  std::string startLine;  // one line without its line feed
};

// The start-up of the configuration: the command line (--help and --version
// print on the standard output and exit 0; any other option, or more than one
// argument, prints the usage on the standard error stream and exits 2, before
// anything is logged), long log prefix, the identity's start line, random seed,
// the configuration file named by the command line (or data/config.zam) located,
// read and applied, the data directory probed, the switch to the short prefix.
void Init(int argc, char** argv, const Identity& identity);

// The configuration file that Init read: its absolute path (empty when it read
// none) and its bytes then. Settings are read at start-up only; this is how a
// reload tells whether the file has changed since.
struct FileRead {
  std::string path;
  std::string bytes;
};
const FileRead& StartupFile();

}  // namespace config

// Every record with its list of rows, R(Record, list), for what treats them all
// alike: the reader of the file and the tests' guard that puts them back.
#define HEARTH_SETTINGS_RECORDS(R)        \
  R(Server, HEARTH_SERVER_SETTINGS)       \
  R(Stats, HEARTH_STATS_SETTINGS)         \
  R(Inventory, HEARTH_INVENTORY_SETTINGS) \
  R(Login, HEARTH_LOGIN_SETTINGS)         \
  R(Players, HEARTH_PLAYERS_SETTINGS)     \
  R(Telnet, HEARTH_TELNET_SETTINGS)       \
  R(Debug, HEARTH_DEBUG_SETTINGS)         \
  R(Web, HEARTH_WEB_SETTINGS)             \
  R(TLS, HEARTH_TLS_SETTINGS)             \
  R(MSSP, HEARTH_MSSP_SETTINGS)
