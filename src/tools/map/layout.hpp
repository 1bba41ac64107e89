#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "has/passages.hpp"
#include "tools/world/world.hpp"

// Laying out a world on a grid for its map: each zone on a grid of its own, laid
// out by its exits' directions (north up, east right), without a layout engine.
namespace tools::map {

// A grid cell: columns grow eastwards, rows southwards.
struct Cell {
  int col = 0;
  int row = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Room {
  const zones::Location* location = nullptr;
  Cell cell;
  bool start = false;
};

// The end of an exit into another zone, or of an exit that leads nowhere
// (broken), drawn in a cell of its own.
struct Stub {
  const zones::Location* target = nullptr;  // nullptr when broken
  Cell cell;
  bool broken = false;
  std::string missing;  // what a broken exit names, as written: "SHEDD", "KINDLEWICK/RWO"
};

// One line of the map: an exit, or the two exits of a passage both ways.
struct Exit {
  std::size_t from = 0;  // a room of the panel
  has::Direction direction = has::Direction::kNorth;
  bool toStub = false;  // to is a stub, not a room
  std::size_t to = 0;
  bool twoWay = false;    // the way back is the opposite direction, drawn as the same line
  bool door = false;      // a door stands on it, on either side
  bool straight = false;  // to lies one step away in direction: drawn straight, else bent
  bool broken = false;    // it leads nowhere: to is a broken stub
};

// A door that stands on a side of its room where there is no exit: the far side
// of a door on a one-way passage, or a door whose exit is missing.
struct LoneDoor {
  std::size_t room = 0;
  has::Direction direction = has::Direction::kNorth;
};

struct Panel {
  std::string zone;
  std::string zoneName;
  std::string file;
  std::vector<Room> rooms;
  std::vector<Stub> stubs;
  std::vector<Exit> exits;
  std::vector<LoneDoor> loneDoors;
  int cols = 0;  // cells used: every cell lies in [0, cols) x [0, rows)
  int rows = 0;
};

// What a layout reads of a loaded world. The server lays out its own world with
// it, so that the positions clients' maps get are the ones hearth-map draws.
struct Places {
  std::vector<const zones::Location*> locations;  // in zone order, then reference order
  // The location an exit leads to, or null for none of the world's.
  std::function<const zones::Location*(const std::shared_ptr<has::Inventory>&)> locationOf;
  // The exits that a location's record names and that lead nowhere, by
  // direction, each with what it names as written; each takes a cell as a
  // broken stub. Empty: none are known (the records are gone).
  std::function<std::map<has::Direction, std::string>(const zones::Location&)> brokenExits;
};

// One panel per zone, in zone order. The locations must outlive the panels.
std::vector<Panel> Layout(const Places& places);
// The same for a world loaded by the tools, its broken exits included. The
// world must outlive the panels.
std::vector<Panel> Layout(const world::World& w);

}  // namespace tools::map
