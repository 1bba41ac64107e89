#pragma once

#include <string>
#include <string_view>

#include "recordjar/jar.hpp"

// The steps of the configuration's start-up, one by one, for config::Init and for
// the tests. Not for other modules.
namespace config::internal {

// What the command line asks for: to run with the first positional argument
// (empty when there is none), to print the usage or the version on the standard
// output and exit 0, or, for a mistake, to print message on the standard error
// stream and exit 2.
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kMisuse };
  Action action = Action::kRun;
  std::string argument;
  std::string message;  // the usage for kHelp; what is wrong, then the usage, for kMisuse
};
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The configuration file that an argument names. Exactly one of: none is set (no
// file is to be used), error is set, or data holds the whole file and path is its
// absolute path.
struct OpenedConfig {
  bool none = false;
  std::string error;
  std::string path;
  std::string data;
};
OpenedConfig OpenConfig(std::string_view argument);

// Applies every field of a configuration record, logging unknown keys.
void Apply(const recordjar::Record& record);

// Whether files created in dir can be given the permissions 0660, and the error
// that made the answer no, if any.
struct PermissionCheck {
  bool ok = false;
  std::string error;
};
PermissionCheck FilesystemCheck(const std::string& dir);

}  // namespace config::internal
