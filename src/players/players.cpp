#include "players/players.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>

#include "attr/attr.hpp"
#include "locks/mutex.hpp"
#include "logging/log.hpp"

namespace players {
namespace {

// Room for a few players, so the first ones to enter do not grow the list.
constexpr std::size_t kFreshRoom = 10;

// A player and the name it entered with: a Name never changes, and WHO reads
// every player's name on every call. An entry whose player has left is a hole,
// skipped until the list is compacted, so that a player leaving a crowd of a
// hundred thousand does not move every entry after its own.
struct Entry {
  std::shared_ptr<has::Thing> player;  // empty: a hole
  std::string name;
};

struct Players {
  locks::Mutex mu;
  std::vector<Entry> list GUARDED_BY(mu);  // in order of entering, with holes
  std::size_t holes GUARDED_BY(mu) = 0;
  // Where each thing stands in list, once per entry: every command of every
  // player asks Find, which must not walk the list.
  std::unordered_multimap<const has::Thing*, std::size_t> at GUARDED_BY(mu);
  // Counts every Remove, so that a thread can trust a player it found before
  // while none has happened since (Find's cache).
  std::atomic<std::uint64_t> removals{0};
};

Players& players() {
  static Players p;
  return p;
}

// Closes the holes once they are most of the list; the positions in at move
// with the entries.
void compactLocked(Players& p) REQUIRES(p.mu) {
  if (p.holes < 64 || p.holes * 2 < p.list.size()) return;
  std::erase_if(p.list, [](const Entry& e) { return !e.player; });
  p.holes = 0;
  p.at.clear();
  for (std::size_t i = 0; i < p.list.size(); ++i) p.at.emplace(p.list[i].player.get(), i);
}

// Each thread remembers the players it found lately, with the count of
// removals at the time: while no player has left since, they are all still
// there, and Find answers without the lock that every thread shares.
struct Seen {
  const has::Thing* player = nullptr;
  std::uint64_t removals = std::numeric_limits<std::uint64_t>::max();
};
constexpr std::size_t kSeen = 64;

std::size_t seenSlot(const has::Thing* player) { return std::hash<const has::Thing*>{}(player) % kSeen; }

}  // namespace

void Add(const std::shared_ptr<has::Thing>& player) {
  std::string name = attr::FindName(player)->NameText("Someone");
  auto& p = players();
  locks::MutexLock lock(p.mu);
  p.at.emplace(player.get(), p.list.size());
  p.list.push_back({player, std::move(name)});
}

void Remove(const std::shared_ptr<has::Thing>& player) {
  auto& p = players();
  locks::MutexLock lock(p.mu);
  // The first entry of this player: the lowest position.
  auto [first, last] = p.at.equal_range(player.get());
  if (first != last) {
    auto lowest = first;
    for (auto it = first; it != last; ++it) {
      if (it->second < lowest->second) lowest = it;
    }
    p.removals.fetch_add(1, std::memory_order_release);
    Entry& e = p.list[lowest->second];
    e.player.reset();  // the vacated slot drops its handle
    std::string().swap(e.name);
    ++p.holes;
    p.at.erase(lowest);
  }
  if (p.list.size() > p.holes) return compactLocked(p);
  // A crowd that has gone leaves a large list behind: give its storage back.
  logging::Printf("Last one out reclaims the player list: %d slots reclaimed", p.list.capacity());
  std::vector<Entry> fresh;
  fresh.reserve(kFreshRoom);
  p.list.swap(fresh);
  p.holes = 0;
  decltype(p.at)().swap(p.at);
}

bool Find(const std::shared_ptr<has::Thing>& player) {
  thread_local std::array<Seen, kSeen> seen;
  auto& p = players();
  Seen& s = seen[seenSlot(player.get())];
  if (s.player == player.get() && s.removals == p.removals.load(std::memory_order_acquire)) return true;
  locks::MutexLock lock(p.mu);
  if (!p.at.contains(player.get())) return false;
  s = {player.get(), p.removals.load(std::memory_order_relaxed)};
  return true;
}

std::vector<std::string> List(const std::shared_ptr<has::Thing>& omit) {
  auto& p = players();
  locks::MutexLock lock(p.mu);
  std::vector<std::string> names;
  names.reserve(p.list.size() - p.holes);
  for (const auto& e : p.list) {
    if (e.player && e.player != omit) names.push_back(e.name);
  }
  return names;
}

std::size_t Len() {
  auto& p = players();
  locks::MutexLock lock(p.mu);
  return p.list.size() - p.holes;
}

}  // namespace players
