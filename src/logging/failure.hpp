#pragma once

#include <string_view>

#include "logging/log.hpp"

namespace logging {

// Logs the failure being handled: the headline, then the failure's own text
// with the stack trace of the handling thread. Only from inside a catch block.
// The fault handler (log/fault.hpp) calls it for the tasks of the server.
void WriteFailure(std::string_view headline, SourceLocation where);

}  // namespace logging
