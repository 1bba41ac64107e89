#pragma once

#include <string_view>

#include "log/log.hpp"

namespace logging {

// Logs the failure being handled: the headline, then the failure's own text
// with the stack trace of the handling thread. Only from inside a catch block.
// The top of each client and event task is where this is called.
void WriteFailure(std::string_view headline, SourceLocation where);

template <class... Args>
void LogFailure(Format headline, const Args&... args) {
  WriteFailure(Sprintf(headline.text, args...), headline.where);
}

}  // namespace logging
