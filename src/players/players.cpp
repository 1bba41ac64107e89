#include "players/players.hpp"

#include <algorithm>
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
// every player's name on every call.
struct Entry {
  std::shared_ptr<has::Thing> player;
  std::string name;
};

struct Players {
  locks::Mutex mu;
  std::vector<Entry> list GUARDED_BY(mu);  // in order of entering
  // How often each thing stands in list: every command of every player asks
  // Find, which must not walk the list under the one mutex all threads share.
  std::unordered_map<const has::Thing*, std::size_t> entries GUARDED_BY(mu);
};

Players& players() {
  static Players p;
  return p;
}

}  // namespace

void Add(const std::shared_ptr<has::Thing>& player) {
  std::string name = attr::FindName(player)->NameText("Someone");
  auto& p = players();
  locks::MutexLock lock(p.mu);
  p.list.push_back({player, std::move(name)});
  ++p.entries[player.get()];
}

void Remove(const std::shared_ptr<has::Thing>& player) {
  auto& p = players();
  locks::MutexLock lock(p.mu);
  const auto it = std::find_if(p.list.begin(), p.list.end(), [&player](const Entry& e) { return e.player == player; });
  if (it != p.list.end()) {
    p.list.erase(it);  // the vacated slot drops its handle
    if (const auto e = p.entries.find(player.get()); e != p.entries.end() && --e->second == 0) p.entries.erase(e);
  }
  if (!p.list.empty()) return;
  // A crowd that has gone leaves a large list behind: give its storage back.
  logging::Printf("Last one out reclaims the player list: %d slots reclaimed", p.list.capacity());
  std::vector<Entry> fresh;
  fresh.reserve(kFreshRoom);
  p.list.swap(fresh);
  decltype(p.entries)().swap(p.entries);
}

bool Find(const std::shared_ptr<has::Thing>& player) {
  auto& p = players();
  locks::MutexLock lock(p.mu);
  return p.entries.contains(player.get());
}

std::vector<std::string> List(const std::shared_ptr<has::Thing>& omit) {
  auto& p = players();
  locks::MutexLock lock(p.mu);
  std::vector<std::string> names;
  names.reserve(p.list.size());
  for (const auto& e : p.list) {
    if (e.player != omit) names.push_back(e.name);
  }
  return names;
}

std::size_t Len() {
  auto& p = players();
  locks::MutexLock lock(p.mu);
  return p.list.size();
}

}  // namespace players
