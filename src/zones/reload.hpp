#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "zones/source.hpp"

// Changing the world while players are in it: a world loaded beside the live
// one, to be checked, and the swap that makes live those of its zones whose
// files changed.
namespace zones {

namespace internal {
struct ZoneSet;
}  // namespace internal

struct Swapped;
class ZoneSet;
Swapped Swap(ZoneSet next);

// A world loaded from zone files beside the one players are in: its things
// exist, but its actions wait and it offers no start. A set that is destroyed
// while it still holds its zones frees them.
class ZoneSet {
 public:
  ZoneSet();
  ~ZoneSet();
  ZoneSet(ZoneSet&& other) noexcept;
  ZoneSet& operator=(ZoneSet&& other) noexcept;
  ZoneSet(const ZoneSet&) = delete;
  ZoneSet& operator=(const ZoneSet&) = delete;

  // Loads the files as LoadFiles does, in the order of their names, into a set
  // of its own. The calling thread's Observer sees the loading, and what the
  // loader logs goes where this thread's log goes.
  static ZoneSet Load(std::vector<std::string> paths);

  // Its locations, in zone and then reference order; none once swapped in.
  std::vector<Location> Locations() const;

 private:
  friend Swapped Swap(ZoneSet next);
  std::unique_ptr<internal::ZoneSet> set_;
};

// What a swap did.
struct Swapped {
  // Zone references, in order: zones whose file changed, zones new to the
  // world, zones whose file is gone.
  std::vector<std::string> replaced, added, removed;
  std::size_t moved = 0;        // players moved to the place of the same reference
  std::size_t sentToStart = 0;  // players whose place is gone, now at a start
  // How long every location of both worlds was held: no command ran meanwhile.
  std::chrono::steady_clock::duration paused{0};

  bool Changed() const { return !replaced.empty() || !added.empty() || !removed.empty(); }
};

// Makes live the zones of next whose file differs from the live zone's of the
// same reference (by name or bytes) or that the live world lacks, and takes out
// the live zones next lacks; the other live zones stay as they are, with their
// players and things. Players standing in a zone that goes move to the location
// of the same reference in the zone that replaces it, with all they carry, or
// to a start when there is none, and are told; things lying there give way to
// the new zone's, those from elsewhere going home as if junked; exits and doors
// between the zones that stay and the new ones are joined anew, and things
// carried out of a zone that goes have their homes in the zone that replaces it
// (or none). The new zones' actions start and their starts are offered. Holds
// every location of both worlds, in lock order, while it changes them, and
// tells the players moved once it has let go; one swap at a time, on any
// thread. next must have been checked: a swap refuses nothing.
Swapped Swap(ZoneSet next);

}  // namespace zones
