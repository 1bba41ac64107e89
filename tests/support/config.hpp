#pragma once

#include "config/config.hpp"

namespace support {

// Puts every setting back as it was when the guard was made, however the test
// ends. A test sets what it needs after making one:
//   const support::ScopedConfig restore;
//   config::Inventory.CrowdSize = 2;
class ScopedConfig {
 public:
  ScopedConfig()
      : server_(config::Server),
        stats_(config::Stats),
        inventory_(config::Inventory),
        players_(config::Players),
        login_(config::Login),
        debug_(config::Debug),
        web_(config::Web),
        tls_(config::TLS),
        telnet_(config::Telnet) {}
  ~ScopedConfig() {
    config::Server = server_;
    config::Stats = stats_;
    config::Inventory = inventory_;
    config::Players = players_;
    config::Login = login_;
    config::Debug = debug_;
    config::Web = web_;
    config::TLS = tls_;
    config::Telnet = telnet_;
  }
  ScopedConfig(const ScopedConfig&) = delete;
  ScopedConfig& operator=(const ScopedConfig&) = delete;

 private:
  const config::ServerSettings server_;
  const config::StatsSettings stats_;
  const config::InventorySettings inventory_;
  const config::PlayersSettings players_;
  const config::LoginSettings login_;
  const config::DebugSettings debug_;
  const config::WebSettings web_;
  const config::TLSSettings tls_;
  const config::TelnetSettings telnet_;
};

}  // namespace support
