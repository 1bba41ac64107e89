#include "players/players.hpp"

#include <algorithm>
#include <mutex>

#include "attr/attr.hpp"
#include "log/log.hpp"

namespace players {
namespace {

// Room for a few players, so the first ones to enter do not grow the list.
constexpr std::size_t kFreshRoom = 10;

struct Players {
  std::mutex mu;
  std::vector<std::shared_ptr<has::Thing>> list;  // guarded by mu; in order of entering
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
}

void Remove(const std::shared_ptr<has::Thing>& player) {
  auto& p = players();
  std::lock_guard lock(p.mu);
  const auto it = std::find(p.list.begin(), p.list.end(), player);
  if (it != p.list.end()) p.list.erase(it);  // the vacated slot drops its handle
  if (!p.list.empty()) return;
  // A crowd that has gone leaves a large list behind: give its storage back.
  logging::Printf("Last one out reclaims the player list: %d slots reclaimed", p.list.capacity());
  std::vector<std::shared_ptr<has::Thing>> fresh;
  fresh.reserve(kFreshRoom);
  p.list.swap(fresh);
}

bool Find(const std::shared_ptr<has::Thing>& player) {
  auto& p = players();
  std::lock_guard lock(p.mu);
  return std::find(p.list.begin(), p.list.end(), player) != p.list.end();
}

std::vector<std::string> List(const std::shared_ptr<has::Thing>& omit) {
  auto& p = players();
  std::lock_guard lock(p.mu);
  std::vector<std::string> names;
  names.reserve(p.list.size());
  for (const auto& player : p.list) {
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
