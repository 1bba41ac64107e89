// The verb table: every verb a line can begin with and the command it runs.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include "cmd/cmd.hpp"
#include "cmd/command.hpp"
#include "cmd/internal/verbs.hpp"
#include "text/unicode.hpp"

namespace cmd {

// Every command, one line per family, declared through its type: each is
// defined in the file named beside it.
Handler Cmd;                                   // state.cpp: the empty verb, a blank line
Handler Look, Move, Examine, Read, Inventory;  // look.cpp
Handler Get, Drop, Put, Take, Junk;            // carry.cpp
Handler Open, Close;                           // doors.cpp
Handler Say, Sneeze, Who, Quit, Commands;      // talk.cpp
Handler Version;                               // version.cpp
Handler Action, Reset, Cleanup, Poof;          // events.cpp
Handler Debug;                                 // debug.cpp
Handler Dump;                                  // dump.cpp
Handler Save;                                  // saving.cpp

namespace {

// One command and the verbs that run it.
struct Entry {
  Handler* run;
  std::initializer_list<std::string_view> verbs;  // upper case
};

// Verbs beginning with "$" are refused to players and run only from scripts;
// verbs beginning with "#" are the operators' and left out of COMMANDS.
const Entry kTable[] = {
    {Cmd, {""}},
    {Look, {"LOOK", "L"}},
    {Move, {"N",     "NE",        "E",    "SE",        "S",     "SW",        "W",    "NW",        "U",  "D",
            "NORTH", "NORTHEAST", "EAST", "SOUTHEAST", "SOUTH", "SOUTHWEST", "WEST", "NORTHWEST", "UP", "DOWN"}},
    {Examine, {"EXAMINE", "EXAM"}},
    {Read, {"READ"}},
    {Inventory, {"INVENTORY", "INV"}},
    {Get, {"GET"}},
    {Drop, {"DROP"}},
    {Put, {"PUT"}},
    {Take, {"TAKE"}},
    {Junk, {"JUNK"}},
    {Open, {"OPEN"}},
    {Close, {"CLOSE"}},
    {Say, {"SAY", "\""}},
    {Sneeze, {"SNEEZE"}},
    {Who, {"WHO"}},
    {Quit, {"QUIT"}},
    {Commands, {"COMMANDS"}},
    {Version, {"VERSION"}},
    {Action, {"$ACTION"}},
    {Reset, {"$RESET"}},
    {Cleanup, {"$CLEANUP"}},
    {Poof, {"$POOF"}},
    {Save, {"$SAVE"}},
    {Debug, {"#DEBUG"}},
    {Dump, {"#DUMP"}},
};

// Written only by InitVerbs, before any command runs; every command reads it
// without a lock afterwards.
std::unordered_map<std::string, Handler*>& lookup() {
  static std::unordered_map<std::string, Handler*> verbs;
  return verbs;
}

}  // namespace

namespace internal {

void InitVerbs() {
  auto& verbs = lookup();
  verbs.clear();
  // Upper-cased whatever the table says; a later line for a verb replaces an earlier one.
  for (const auto& e : kTable) {
    for (const auto verb : e.verbs) verbs.insert_or_assign(text::Upper(verb), e.run);
  }
}

Handler* FindHandler(std::string_view verb) {
  const auto& verbs = lookup();
  const auto it = verbs.find(std::string(verb));
  return it == verbs.end() ? nullptr : it->second;
}

}  // namespace internal

std::vector<std::string> Verbs() {
  std::vector<std::string> all;
  all.reserve(lookup().size());
  for (const auto& [verb, run] : lookup()) all.push_back(verb);
  std::sort(all.begin(), all.end());
  return all;
}

}  // namespace cmd
