#pragma once

#include <string>

namespace logging {

// The calling thread's stack as text, one frame per line (each line starting with
// a line feed and a tab), function names demangled where the binary exports them.
// For the log line of a caught failure.
std::string StackTrace();

}  // namespace logging
