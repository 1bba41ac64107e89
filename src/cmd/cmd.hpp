#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "has/model.hpp"

// The command layer: every change to the world is a command line run for a thing,
// under the locks of every location it touches, taken in lock-ID order. Any number
// of commands may run at once on any threads.
namespace cmd {

// Builds the stop words, the table of profilers, the verb table and the version
// text, in that order, and makes Script the event queue's way of running scripted
// commands. Start-up, after the configuration and the message-buffer pool and
// before any command runs; the tables are only read afterwards. A verb table
// that is not sound (a verb given twice, say) is logged and ends the process.
void Init();

// Runs a line typed by a player for actor and returns the verb that ran, upper
// case: "" for a blank line, "Eh?" for a line of stop words only, the unknown word
// itself for a verb that is not in the table. The output reaches the players
// before it returns. Exceptions from a handler pass through with every lock
// released and nothing delivered.
std::string Parse(const std::shared_ptr<has::Thing>& actor, std::string_view input);

// The same for a line the system runs itself (events, game entry): verbs that
// begin with "$" are accepted.
std::string Script(const std::shared_ptr<has::Thing>& actor, std::string_view input);

// What #RELOAD asks for: a reload of the world (zones, certificates) whose
// outcome reaches asker later, written to them outside any command. Set at
// start-up by the server before any command runs, and only read afterwards;
// without one, #RELOAD says that there is nothing to reload.
using ReloadRequest = std::function<void(const std::shared_ptr<has::Thing>& asker)>;
void SetReload(ReloadRequest request);
const ReloadRequest& Reload();

// Every verb of the table, upper case, sorted; "" is the verb of a blank line.
// Verbs beginning with "$" run only from scripts, those beginning with "#" are
// the operators'. After Init.
std::vector<std::string> Verbs();
// The version text the build fixed, as VERSION shows it ("unknown" when the build
// left it empty). Set by Init.
const std::string& VersionText();

}  // namespace cmd
