#include "server/internal/room_coords.hpp"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "attr/attr.hpp"
#include "locks/mutex.hpp"
#include "tools/map/layout.hpp"
#include "zones/source.hpp"

namespace server::internal {

namespace {

using Positions = std::unordered_map<const has::Thing*, RoomCoords>;

// Positions are never changed once published: a reload publishes a new one, and a
// reader keeps the one it took for as long as it looks. The lock covers only
// the handing over of the pointer.
struct Published {
  locks::Mutex mu;
  std::shared_ptr<const Positions> positions GUARDED_BY(mu) = std::make_shared<const Positions>();
};

Published& published() {
  static Published p;
  return p;
}

std::shared_ptr<const Positions> current() {
  Published& p = published();
  locks::MutexLock lock(p.mu);
  return p.positions;
}

}  // namespace

void LayOutRooms() {
  auto positions = std::make_shared<Positions>();
  auto& all = *positions;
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
  Published& published = internal::published();
  locks::MutexLock lock(published.mu);
  published.positions = std::move(positions);
}

std::optional<RoomCoords> CoordsOf(const has::Thing* location) {
  const auto all = current();
  const auto it = all->find(location);
  if (it == all->end()) return std::nullopt;
  return it->second;
}

}  // namespace server::internal
