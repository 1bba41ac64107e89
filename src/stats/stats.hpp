#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "has/thing.hpp"

// The list of players in the world and the periodic statistics line. The list is
// thread-safe (one mutex, never held while taking another lock of this module; it
// is taken inside inventory locks, never the reverse).
namespace stats {

void Add(const std::shared_ptr<has::Thing>& player);
// Removes the first entry that is this player; when the list is then empty, logs
// the reclaim line and starts a fresh list.
void Remove(const std::shared_ptr<has::Thing>& player);
bool Find(const std::shared_ptr<has::Thing>& player);
// Names of all players except omit, in the order they entered ("Someone" for none).
std::vector<std::string> List(const std::shared_ptr<has::Thing>& omit);
std::size_t Len();

}  // namespace stats
