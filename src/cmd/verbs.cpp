// The verb table: every verb a line can begin with, the command it runs and who
// may run it.
#include "cmd/internal/verbs.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "cmd/cmd.hpp"
#include "cmd/command.hpp"
#include "config/debug.hpp"
#include "logging/log.hpp"
#include "text/unicode.hpp"

namespace cmd {

// Every command, one line per family, declared through its type: each is
// defined in the file named beside it.
Handler DoBlankLine;                                     // state.cpp
Handler DoLook, DoMove, DoExamine, DoRead, DoInventory;  // look.cpp
Handler DoGet, DoDrop, DoPut, DoTake, DoJunk;            // carry.cpp
Handler DoOpen, DoClose;                                 // doors.cpp
Handler DoSay, DoSneeze, DoWho, DoQuit, DoCommands;      // talk.cpp
Handler DoVersion;                                       // version.cpp
Handler DoAction, DoReset, DoCleanup, DoPoof;            // events.cpp
Handler DoDebug;                                         // debug.cpp
Handler DoDump;                                          // dump.cpp
Handler DoSave;                                          // saving.cpp
Handler DoReload;                                        // reload.cpp

namespace {

using internal::Use;

// A row's first verb becomes the name of the command for all its verbs: "L" leads to a command
// named "LOOK", and "NORTH" to one named "N". Reordering the verbs in a row can therefore change
// that name.
const internal::Row kTable[] = {
    {DoBlankLine, {""}},
    {DoLook, {"LOOK", "L"}},
    {DoMove, {"N",     "NE",        "E",    "SE",        "S",     "SW",        "W",    "NW",        "U",  "D",
              "NORTH", "NORTHEAST", "EAST", "SOUTHEAST", "SOUTH", "SOUTHWEST", "WEST", "NORTHWEST", "UP", "DOWN"}},
    {DoExamine, {"EXAMINE", "EXAM"}},
    {DoRead, {"READ"}},
    {DoInventory, {"INVENTORY", "INV"}},
    {DoGet, {"GET"}},
    {DoDrop, {"DROP"}},
    {DoPut, {"PUT"}},
    {DoTake, {"TAKE"}},
    {DoJunk, {"JUNK"}},
    {DoOpen, {"OPEN"}},
    {DoClose, {"CLOSE"}},
    {DoSay, {"SAY", "\""}},
    {DoSneeze, {"SNEEZE"}},
    {DoWho, {"WHO"}},
    {DoQuit, {"QUIT"}},
    {DoCommands, {"COMMANDS"}},
    {DoVersion, {"VERSION"}},
    {DoAction, {"$ACTION"}, Use::kScripts},
    {DoReset, {"$RESET"}, Use::kScripts},
    {DoCleanup, {"$CLEANUP"}, Use::kScripts},
    {DoPoof, {"$POOF"}, Use::kScripts},
    {DoSave, {"$SAVE"}, Use::kScripts},
    {DoDebug, {"#DEBUG"}, Use::kOperators, &config::Debug.AllowDebug},
    {DoDump, {"#DUMP"}, Use::kOperators, &config::Debug.AllowDump},
    {DoReload, {"#RELOAD"}, Use::kOperators, &config::Debug.AllowReload},
};

// Written only by InitVerbs, before any command runs; every command reads it
// without a lock afterwards.
std::unordered_map<std::string, internal::Command>& lookup() {
  // Built on the first call, so it does not depend on the order in which other files' statics are
  // set up. It is empty until InitVerbs fills it.
  static std::unordered_map<std::string, internal::Command> commands;
  return commands;
}

// What a verb's first character says of who may run it.
Use useOf(std::string_view verb) {
  // The empty verb and the lone quotation mark start with neither sign, so both count as verbs for
  // players.
  if (verb.starts_with('$')) return Use::kScripts;
  if (verb.starts_with('#')) return Use::kOperators;
  return Use::kPlayers;
}

}  // namespace

namespace internal {

VerbTable BuildVerbs(std::span<const Row> rows) {
  VerbTable t;
  // A failed build hands back no commands at all, only the reason, so a half-filled table can't be
  // mistaken for a usable one.
  const auto fail = [&t](std::string why) {
    t.commands.clear();
    t.error = std::move(why);
    return std::move(t);
  };
  for (const Row& row : rows) {
    // Has to come first: the name below is read from the row's first verb, which an empty list
    // does not have.
    if (row.run == nullptr || row.verbs.size() == 0) return fail("a row has no handler or no verb");
    const std::string name = text::Upper(*row.verbs.begin());
    std::string_view gateKey;
    if (row.gate != nullptr) {
      gateKey = config::KeyOf(*row.gate);
      if (gateKey.empty()) return fail(logging::Sprintf("the gate of %q is no boolean setting", name));
    }
    for (const auto verb : row.verbs) {
      const std::string upper = text::Upper(verb);
      // The prefix and the row's use must agree: "$SAVE" in a row for operators would end the
      // build here.
      if (useOf(upper) != row.use) {
        return fail(
            logging::Sprintf("%q disagrees with its row: verbs for scripts begin with \"$\", verbs for "
                             "operators with \"#\", others with neither",
                             upper));
      }
      const Command c{row.run, row.use, row.gate, gateKey, name};
      // emplace leaves an existing entry alone and reports false. The check runs on the upper-case
      // form, so "Look" and "LOOK" would collide, within one row or across two.
      if (!t.commands.emplace(upper, c).second) return fail(logging::Sprintf("%q is in the table twice", upper));
    }
  }
  return t;
}

// A bad table ends the process at start-up. A good one replaces the whole map, so pointers
// FindCommand gave out earlier would no longer be valid.
void InitVerbs() {
  VerbTable t = BuildVerbs(kTable);
  if (!t.error.empty()) {
    logging::Printf("The verb table cannot be used: %s", t.error);
    std::abort();
  }
  lookup() = std::move(t.commands);
}

// Matches the verb exactly as given, while the keys are upper case: "LOOK" is found, "look" is
// not. The result points into the shared table, or is null for an unknown verb.
const Command* FindCommand(std::string_view verb) {
  const auto& commands = lookup();
  const auto it = commands.find(std::string(verb));
  return it == commands.end() ? nullptr : &it->second;
}

}  // namespace internal

std::vector<std::string> Verbs() {
  std::vector<std::string> all;
  all.reserve(lookup().size());
  for (const auto& [verb, command] : lookup()) all.push_back(verb);
  // The map has no order of its own. Sorting by character puts the empty verb first, then the
  // quotation mark, the "#" verbs, the "$" verbs and the letters.
  std::sort(all.begin(), all.end());
  return all;
}

}  // namespace cmd
