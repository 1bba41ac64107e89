#pragma once

#include <chrono>

#include "config/debug.hpp"
#include "config/inventory.hpp"
#include "config/login.hpp"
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

// The start-up of the configuration: long log prefix, random seed, the
// configuration file named by the command line (or data/config.zam) located, read
// and applied, the data directory probed, the switch to the short prefix. Exits
// the process with status 2 for any command-line option.
void Init(int argc, char** argv);

}  // namespace config

// Every record with its list of rows, R(Record, list), for what treats them all
// alike: the reader of the file and the tests' guard that puts them back.
#define HEARTH_SETTINGS_RECORDS(R)        \
  R(Server, HEARTH_SERVER_SETTINGS)       \
  R(Stats, HEARTH_STATS_SETTINGS)         \
  R(Inventory, HEARTH_INVENTORY_SETTINGS) \
  R(Login, HEARTH_LOGIN_SETTINGS)         \
  R(Telnet, HEARTH_TELNET_SETTINGS)       \
  R(Debug, HEARTH_DEBUG_SETTINGS)         \
  R(Web, HEARTH_WEB_SETTINGS)             \
  R(TLS, HEARTH_TLS_SETTINGS)
