// VERSION: the version text the build fixed, and the compiler that built it.
#include <string>

#include "cmd/command.hpp"
#include "cmd/internal/version.hpp"

#ifndef HEARTH_VERSION
#define HEARTH_VERSION ""
#endif
#ifndef HEARTH_COMPILER
#define HEARTH_COMPILER "unknown"
#endif
#ifndef HEARTH_COMPILER_VERSION
#define HEARTH_COMPILER_VERSION "unknown"
#endif

namespace cmd {

namespace {

// Set once at start-up, read by VERSION afterwards.
std::string& versionText() {
  static std::string v;
  return v;
}

}  // namespace

namespace internal {

std::string VersionOrUnknown(std::string_view built) { return built.empty() ? "unknown" : std::string(built); }

void InitVersion() { versionText() = VersionOrUnknown(HEARTH_VERSION); }

}  // namespace internal

const std::string& VersionText() { return versionText(); }

void DoVersion(State& s) {
  s.msg.actor->SendInfo("Version ", versionText(), ", built with ", HEARTH_COMPILER, " version ",
                        HEARTH_COMPILER_VERSION);
  s.ok = true;
}

}  // namespace cmd
