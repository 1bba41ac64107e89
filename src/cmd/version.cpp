#include <string>

#include "cmd/internal/state.hpp"

#ifndef HEARTH_VERSION
#define HEARTH_VERSION ""
#endif
#ifndef HEARTH_COMPILER
#define HEARTH_COMPILER "unknown"
#endif
#ifndef HEARTH_COMPILER_VERSION
#define HEARTH_COMPILER_VERSION "unknown"
#endif

namespace cmd::internal {

namespace {

// Set once at start-up, read by VERSION afterwards.
std::string& version() {
  static std::string v;
  return v;
}

}  // namespace

std::string versionOrUnknown(std::string_view built) { return built.empty() ? "unknown" : std::string(built); }

void initVersion() { version() = versionOrUnknown(HEARTH_VERSION); }

const std::string& versionText() { return version(); }

std::string_view compilerName() { return HEARTH_COMPILER; }

std::string_view compilerVersion() { return HEARTH_COMPILER_VERSION; }

}  // namespace cmd::internal
