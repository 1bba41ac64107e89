#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "has/containment.hpp"

namespace has {

// The ways out of a location, numbered 0 to 9 in this order.
enum class Direction : std::uint8_t {
  kNorth,
  kNortheast,
  kEast,
  kSoutheast,
  kSouth,
  kSouthwest,
  kWest,
  kNorthwest,
  kUp,
  kDown,
};

// Every direction, in order, for code that walks all the ways out.
inline constexpr std::array<Direction, 10> kAllDirections = {
    Direction::kNorth,     Direction::kNortheast, Direction::kEast,      Direction::kSoutheast, Direction::kSouth,
    Direction::kSouthwest, Direction::kWest,      Direction::kNorthwest, Direction::kUp,        Direction::kDown};

// The result of turning a word into a direction: error is empty on success and
// "invalid direction" otherwise, with north.
struct NormalizedDirection {
  Direction direction = Direction::kNorth;
  std::string_view error;
  bool Ok() const { return error.empty(); }
};

// The ways out of a location: one inventory, or none, per direction. Links are
// set while the zones load and only read afterwards; reading takes no lock.
// Null Exits: Link, Unlink, AutoUnlink and Free do nothing; LeadsTo is empty;
// Surrounding is empty; List is "You can see no immediate exits from here.";
// NormalizeDirection, ToName and Within work as on a present one.
class Exits : public virtual Attribute {
 public:
  // Links both ways: this way to `to`, and the opposite way back from `to`'s exits.
  virtual void AutoLink(Direction d, const std::shared_ptr<Inventory>& to) = 0;
  virtual void AutoUnlink(Direction d) = 0;
  virtual std::shared_ptr<Inventory> LeadsTo(Direction d) const = 0;
  virtual void Link(Direction d, const std::shared_ptr<Inventory>& to) = 0;
  // The sentence telling a player the exits of this location.
  virtual std::string List() const = 0;
  virtual NormalizedDirection NormalizeDirection(std::string_view name) const = 0;
  // The linked inventories in direction order.
  virtual std::vector<std::shared_ptr<Inventory>> Surrounding() const = 0;
  // The lower-case name; "" for a value past kDown.
  virtual std::string ToName(Direction d) const = 0;
  virtual void Unlink(Direction d) = 0;
  // Levels 0..moves of locations reachable from `from`; level 0 is {from}.
  virtual std::vector<std::vector<std::shared_ptr<Inventory>>> Within(int moves,
                                                                      const std::shared_ptr<Inventory>& from) const = 0;
};

// One side of a door, standing in a location and blocking one of its exits while
// closed. Both sides share one open-or-closed state. A Door also counts as a
// description ("It is open."/"It is closed.") and as a veto holder (a closed door
// vetoes the direction it blocks). Apart from Found, Copy and Free, operations
// need a present door and the locks of both locations it joins. Null Door: Free
// does nothing.
class Door : public virtual Attribute {
 public:
  // Closes both sides; arranges the return to the initial state after the reset.
  virtual void Close() = 0;
  virtual bool Closed() const = 0;
  // The exit of this side's location that the door blocks.
  virtual has::Direction Direction() const = 0;
  // Opens both sides; arranges the return to the initial state after the reset.
  virtual void Open() = 0;
  virtual bool Opened() const = 0;
  // Creates the other side in the location behind the door, once per door.
  virtual void OtherSide() = 0;
};

}  // namespace has
