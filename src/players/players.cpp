#include "players/players.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "attr/attr.hpp"
#include "log/log.hpp"

namespace players {
namespace {

// Room for a few players, so the first ones to enter do not grow the list.
constexpr std::size_t kFreshRoom = 10;

struct Players {
  std::mutex mu;
  std::vector<std::shared_ptr<has::Thing>> list;  // guarded by mu; in order of entering
  // How often each thing stands in list: every command of every player asks
  // Find, which must not walk the list under the one mutex all threads share.
  std::unordered_map<const has::Thing*, std::size_t> entries;  // guarded by mu
};

Players& players() {
  static Players p;
  return p;
}

}  // namespace

void Add(const std::shared_ptr<has::Thing>& player) {
  auto& p = players();
  std::lock_guard lock(p.mu);
  p.list.push_back(player);
  ++p.entries[player.get()];
}

void Remove(const std::shared_ptr<has::Thing>& player) {
  auto& p = players();
  std::lock_guard lock(p.mu);
  const auto it = std::find(p.list.begin(), p.list.end(), player);
  if (it != p.list.end()) {
    p.list.erase(it);  // the vacated slot drops its handle
    if (const auto e = p.entries.find(player.get()); e != p.entries.end() && --e->second == 0) p.entries.erase(e);
  }
  if (!p.list.empty()) return;
  // A crowd that has gone leaves a large list behind: give its storage back.
  logging::Printf("Last one out reclaims the player list: %d slots reclaimed", p.list.capacity());
  std::vector<std::shared_ptr<has::Thing>> fresh;
  fresh.reserve(kFreshRoom);
  p.list.swap(fresh);
  decltype(p.entries)().swap(p.entries);
}

bool Find(const std::shared_ptr<has::Thing>& player) {
  auto& p = players();
  std::lock_guard lock(p.mu);
  return p.entries.contains(player.get());
}

std::vector<std::string> List(const std::shared_ptr<has::Thing>& omit) {
  std::vector<std::shared_ptr<has::Thing>> list;
  {
    auto& p = players();
    std::lock_guard lock(p.mu);
    list = p.list;
  }
  // The names are read outside the mutex: each takes its thing's own lock.
  std::vector<std::string> names;
  names.reserve(list.size());
  for (const auto& player : list) {
    if (player != omit) names.push_back(attr::FindName(player)->NameText("Someone"));
  }
  return names;
}

std::size_t Len() {
  auto& p = players();
  std::lock_guard lock(p.mu);
  return p.list.size();
}

}  // namespace players
