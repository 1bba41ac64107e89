#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "has/inventory.hpp"

namespace has {

// 0 north, 1 northeast, 2 east, 3 southeast, 4 south, 5 southwest, 6 west,
// 7 northwest, 8 up, 9 down.
using Direction = std::uint8_t;

// The result of turning a word into a direction: error is empty on success and
// "invalid direction" otherwise, with direction 0.
struct NormalizedDirection {
  Direction direction = 0;
  std::string_view error;
  bool ok() const { return error.empty(); }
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
  // The lower-case name; "" for a number above 9.
  virtual std::string ToName(Direction d) const = 0;
  virtual void Unlink(Direction d) = 0;
  // Levels 0..moves of locations reachable from `from`; level 0 is {from}.
  virtual std::vector<std::vector<std::shared_ptr<Inventory>>> Within(int moves,
                                                                      const std::shared_ptr<Inventory>& from) const = 0;
};

}  // namespace has
