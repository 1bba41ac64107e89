#pragma once

#include <optional>

#include "has/model.hpp"

// Where a location lies on the world's map: the positions hearth-map draws,
// from the same layout, for MUD clients' mappers.
namespace server::internal {

struct RoomCoords {
  int area = 0;  // the zone's number on the map, from 1 in zone order
  int x = 0;     // the map's column, growing eastwards
  int y = 0;     // the map's row turned round, growing northwards as mappers expect
};

// Lays out the loaded world: at start-up, after the zones are loaded and
// before the first connection, and again after a reload has swapped zones in
// (on the one thread that changes the world). It reads every location's exits.
void LayOutRooms();

// The position of a location of the loaded world, or nothing. Safe on any
// thread, also while a new layout replaces the last.
std::optional<RoomCoords> CoordsOf(const has::Thing* location);

}  // namespace server::internal
