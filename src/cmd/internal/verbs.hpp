#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cmd/command.hpp"

// The verb table, as the dispatcher sees it.
namespace cmd::internal {

// Who may run a command. The verbs say it too, and the table is checked to agree.
enum class Use {
  kPlayers,    // everyone; COMMANDS lists these
  kScripts,    // verbs beginning with "$": only a script runs them, a player is answered "Ehh?"
  kOperators,  // verbs beginning with "#": left out of COMMANDS
};

// One line of the verb table: a command, the verbs that run it (the first is its
// name in messages) and its flags. Dispatch checks the flags before the handler
// runs.
struct Row {
  Handler* run;
  std::initializer_list<std::string_view> verbs;
  Use use = Use::kPlayers;
  // A boolean setting that must be on; off, the command answers that it is not
  // available and does nothing. Null: always available.
  const bool* gate = nullptr;
};

// A row as dispatch finds it, under each of its verbs.
struct Command {
  Handler* run;
  Use use;
  const bool* gate;
  std::string_view gateKey;  // the gate's key, as the refusal names it
  std::string name;          // the first verb, upper case
};

// The lookup from upper-case verb, or why the rows cannot make one: a verb given
// twice, a verb whose "$" or "#" says other than its row's use, a gate that is no
// boolean setting, a row without verbs or handler.
struct VerbTable {
  std::unordered_map<std::string, Command> commands;
  std::string error;  // empty when the table is sound
};
VerbTable BuildVerbs(std::span<const Row> rows);

// Fills the lookup from the table in verbs.cpp. Start-up, before any command
// runs, and after the configuration; only read afterwards. A table that is not
// sound is a fault of the build: it is logged and the process ends.
void InitVerbs();
// The command of an upper-case verb, or null.
const Command* FindCommand(std::string_view verb);

}  // namespace cmd::internal
