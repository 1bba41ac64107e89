/*
 * Copies the settings records into one read-only Options, so it must run after config::Init has
 * applied the file to them.
 */
#include "comms/options.hpp"

#include <utility>

namespace comms {

std::shared_ptr<const Options> OptionsFromConfig(GameFacts facts) {
  auto options = std::make_shared<Options>();
  options->telnet = config::Telnet;
  options->idleTimeout = config::Server.IdleTimeout;
  options->loginTimeout = config::Login.Timeout;
  options->name = config::Server.Name;
  options->mssp = config::MSSP;
  options->facts = std::move(facts);
  return options;
}

}  // namespace comms
