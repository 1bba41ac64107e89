#pragma once

#include "config/config.hpp"

// What this build of the server is: its version, the build type and the
// libraries it was built with and runs on.
namespace server {

// The answer to --version (several lines) and the log's first line.
config::Identity About();

}  // namespace server
