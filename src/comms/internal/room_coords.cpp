#include "comms/internal/room_coords.hpp"

#include <unordered_map>
#include <vector>

#include "attr/attr.hpp"
#include "tools/map/layout.hpp"
#include "zones/source.hpp"

namespace comms::internal {

namespace {

// Written once by LayOutRooms before any connection, then only read.
std::unordered_map<const has::Thing*, RoomCoords>& coords() {
  static std::unordered_map<const has::Thing*, RoomCoords> all;
  return all;
}

}  // namespace

void LayOutRooms() {
  auto& all = coords();
  all.clear();
  const std::vector<zones::Location> locations = zones::Locations();
  std::unordered_map<const has::Inventory*, const zones::Location*> byInventory;
  tools::map::Places places;
  for (const auto& l : locations) {
    places.locations.push_back(&l);
    byInventory.emplace(attr::FindInventory(l.thing).get(), &l);
  }
  places.locationOf = [&byInventory](const std::shared_ptr<has::Inventory>& inv) -> const zones::Location* {
    const auto it = byInventory.find(inv.get());
    return it == byInventory.end() ? nullptr : it->second;
  };
  // The server keeps no records, so it knows no exit that leads nowhere: a world
  // with such a mistake (hearth-check names it) may have its later parts placed
  // apart from hearth-map's, which draws a cell for it.
  const auto panels = tools::map::Layout(places);
  for (std::size_t p = 0; p < panels.size(); ++p) {
    for (const auto& room : panels[p].rooms) {
      all[room.location->thing.get()] = RoomCoords{static_cast<int>(p) + 1, room.cell.col, -room.cell.row};
    }
  }
}

std::optional<RoomCoords> CoordsOf(const has::Thing* location) {
  const auto& all = coords();
  const auto it = all.find(location);
  if (it == all.end()) return std::nullopt;
  return it->second;
}

}  // namespace comms::internal
