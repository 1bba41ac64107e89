#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "has/has.hpp"

// Players keep their place and what they carry between visits (Players.Save).
// A player's state is copied under the locks of the command that holds them and
// written on a small pool of threads of its own, each account's writes in order
// and one at a time, into a file of its own beside the account file: the state
// never touches the credentials. Thread-safe: one mutex, taken inside inventory
// locks and never held while another lock is taken or a file is written.
namespace persist {

// Players.Save: whether anything here does anything.
bool Enabled();

// Entering the world: rebuilds into the player's inventory what the account's
// newest state holds (a write still under way counts, so a quick return finds
// what was just left) and gives the saved place, or the empty handle when there
// is none or it no longer exists (one log line). A state that cannot be read is
// logged and set aside as ".bad", and the player enters with nothing. The player
// is not yet in the world; the empty handle, and nothing done, when saving is off.
std::shared_ptr<has::Inventory> Restore(const std::shared_ptr<has::Thing>& player, const std::string& account);

// The player has entered the world for account: from now on their state is
// saved now and then (Players.SaveInterval) when it has changed. Under the locks
// that placed them. Nothing when saving is off.
void Entered(const std::shared_ptr<has::Thing>& player, const std::string& account);

// The player is leaving the world (QUIT, or their connection's end): saves their
// place and everything they carry, takes those things out of the world with them
// and stops their saves. Under the command's locks, before the player leaves
// their location. False, with nothing done, when saving is off, for a player who
// did not enter through Entered, and for one carrying more than a state may hold:
// whatever they drop, a second call saves the rest.
bool Leave(const std::shared_ptr<has::Thing>& player);

// The world's own "$SAVE" while the player plays, under the command's locks.
// kInterval saves when the state has changed since it was last saved (or its
// last write failed) and sets the next save; kNotice is the one that follows a
// failed write. True when the player is to be told, once per failure, that their
// progress could not be saved.
enum class Tick { kInterval, kNotice };
bool Saving(const std::shared_ptr<has::Thing>& player, Tick tick);

// The server is stopping: counting the saves of the wave of players leaving
// starts here.
void Stopping();

// The end of the process, once the contexts have stopped: saves whoever is
// still in the world, waits up to timeout for every write and logs one line
// with how many were saved and how many were not. Nothing when saving is off.
void Finish(std::chrono::steady_clock::duration timeout = std::chrono::seconds(10));

}  // namespace persist
