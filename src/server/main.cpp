#include "config/config.hpp"
#include "log/log.hpp"

// The process entry: every module is initialised explicitly, in dependency order,
// so nothing relies on the order of static initialisation.
int main(int argc, char** argv) {
  config::Init(argc, argv);
  logging::Printf("Start-up ends after the configuration: nothing more is built yet.");
  return 0;
}
