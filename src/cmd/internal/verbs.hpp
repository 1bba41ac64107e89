#pragma once

#include <string_view>

#include "cmd/command.hpp"

// The verb table, as the dispatcher sees it.
namespace cmd::internal {

// Fills the lookup from the table in verbs.cpp. Start-up, before any command
// runs; only read afterwards.
void InitVerbs();
// The command of an upper-case verb, or null.
Handler* FindHandler(std::string_view verb);

}  // namespace cmd::internal
