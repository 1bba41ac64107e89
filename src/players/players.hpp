#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "has/model.hpp"

// The list of players in the world, in the order they entered: filled by game
// entry, emptied by QUIT, read by WHO and the statistics line. Compared by
// identity, never by name. Thread-safe: one mutex, taken inside inventory locks,
// never the reverse, and never held while taking another lock. Find takes it
// only when a player has left since the thread last found this one.
namespace players {

void Add(const std::shared_ptr<has::Thing>& player);
// Removes the first entry that is this player; when the list is then empty, logs
// the reclaim line and starts a fresh list.
void Remove(const std::shared_ptr<has::Thing>& player);
bool Find(const std::shared_ptr<has::Thing>& player);
// Names of all players except omit, in the order they entered ("Someone" for none).
std::vector<std::string> List(const std::shared_ptr<has::Thing>& omit);
std::size_t Len();

}  // namespace players
