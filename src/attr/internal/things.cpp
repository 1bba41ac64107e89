/*
 * Keeps one process-wide table from identity to weak handle, and beside it a count of things not
 * yet freed. The mutex covers the table alone; the count is atomic and may differ from the table's
 * size at any moment.
 */
#include "attr/internal/things.hpp"

#include <atomic>
#include <unordered_map>

#include "locks/mutex.hpp"

namespace attr::internal {

namespace {

struct Live {
  locks::Mutex mu;
  // Weak: the registry must not keep a thing's storage alive.
  std::unordered_map<std::uintptr_t, std::weak_ptr<has::Thing>> things GUARDED_BY(mu);
};

Live& live() {
  static Live l;
  return l;
}

// Relaxed order is enough: the count publishes no other data.
std::atomic<std::uint64_t> notFreed{0};

}  // namespace

void AddLiveThing(const void* identity, const std::shared_ptr<has::Thing>& t) {
  Live& l = live();
  locks::MutexLock lock(l.mu);
  l.things[reinterpret_cast<std::uintptr_t>(identity)] = t;
}

void RemoveLiveThing(const void* identity) {
  Live& l = live();
  locks::MutexLock lock(l.mu);
  l.things.erase(reinterpret_cast<std::uintptr_t>(identity));
}

std::shared_ptr<has::Thing> FindLiveThing(std::uintptr_t identity) {
  // Declared outside the block so that the mutex is released before the caller can drop what may
  // be the last handle; a thing's destructor calls RemoveLiveThing, which takes the same mutex.
  std::shared_ptr<has::Thing> t;
  {
    Live& l = live();
    locks::MutexLock lock(l.mu);
    const auto it = l.things.find(identity);
    if (it != l.things.end()) t = it->second.lock();
  }
  return t;
}

void ThingCreated() { notFreed.fetch_add(1, std::memory_order_relaxed); }
void ThingFreed() { notFreed.fetch_sub(1, std::memory_order_relaxed); }
std::uint64_t ThingsNotFreed() { return notFreed.load(std::memory_order_relaxed); }

}  // namespace attr::internal
