#include "server/internal/room_info.hpp"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "attr/attr.hpp"
#include "has/passages.hpp"
#include "server/internal/room_coords.hpp"
#include "text/title.hpp"

namespace server::internal {

namespace {

// The short direction names clients use, in direction order.
constexpr std::array<std::string_view, 10> kShortNames{"n", "ne", "e", "se", "s", "sw", "w", "nw", "u", "d"};

// The environment of a location whose record and zone name none.
constexpr std::string_view kNoEnvironment = "Unknown";

}  // namespace

std::uint32_t RoomNumber(const zones::Origin& origin) {
  // FNV-1a, 32 bits.
  std::uint32_t hash = 2166136261u;
  const auto add = [&hash](std::string_view s) {
    for (const char c : s) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 16777619u;
    }
  };
  add(origin.zoneRef);
  add(":");
  add(origin.ref);
  const std::uint32_t folded = (hash ^ (hash >> 31)) & 0x7FFFFFFFu;
  return folded == 0 ? 1 : folded;
}

std::optional<std::string> RoomInfo(const std::shared_ptr<has::Thing>& location) {
  const zones::Origin* origin = zones::FindOrigin(location.get());
  if (origin == nullptr) return std::nullopt;
  // The doors standing here, by the exit each blocks: a door is a thing of the
  // location, a narrative one most often.
  std::array<std::shared_ptr<has::Door>, has::kAllDirections.size()> doors;
  const auto inv = attr::FindInventory(location);
  for (const auto& list : {inv->Narratives(), inv->Contents()}) {
    for (const auto& t : list) {
      if (const auto door = attr::FindDoor(t); door->Found()) {
        auto& slot = doors[static_cast<std::size_t>(door->Direction())];
        if (!slot) slot = door;
      }
    }
  }
  nlohmann::json exits = nlohmann::json::object();
  nlohmann::json doorStates = nlohmann::json::object();
  const auto ways = attr::FindExits(location);
  for (const has::Direction d : has::kAllDirections) {
    const auto to = ways->LeadsTo(d);
    if (!to) continue;
    const auto there = to->Parent();
    const zones::Origin* o = zones::FindOrigin(there.get());
    if (o == nullptr) continue;
    const std::string dir(kShortNames[static_cast<std::size_t>(d)]);
    exits[dir] = RoomNumber(*o);
    if (const auto& door = doors[static_cast<std::size_t>(d)]) doorStates[dir] = door->Closed() ? "closed" : "open";
  }
  nlohmann::json info = {
      {"num", RoomNumber(*origin)},
      {"name", text::TitleFirst(attr::FindName(location)->NameText("Somewhere"))},
      {"area", origin->zoneName},
      {"environment", attr::FindEnvironment(location)->EnvironmentText(
                          origin->environment.empty() ? kNoEnvironment : origin->environment)},
      {"exits", exits},
      {"doors", doorStates},
  };
  if (const auto at = CoordsOf(location.get())) {
    info["coords"] = std::to_string(at->area) + "," + std::to_string(at->x) + "," + std::to_string(at->y) + ",0";
  }
  // Names come from zone files: a byte that is not UTF-8 becomes U+FFFD rather
  // than a failure.
  return info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace server::internal
