#pragma once

#include <memory>
#include <optional>
#include <string>

#include "has/has.hpp"
#include "persist/state.hpp"

// Between the live world and a player's saved state. Not for other modules.
namespace persist::internal {

// The player's place and everything they carry, at any depth, as it stands;
// nothing when that passes the limits of a state. Needs the lock of the
// player's outermost inventory (their location's, while they play).
std::optional<State> Capture(const std::shared_ptr<has::Thing>& player);

// What Rebuild made of a state.
struct Rebuilt {
  std::shared_ptr<has::Inventory> location;  // the saved place; empty when none or gone
  std::string missing;                       // the saved place that no longer exists, as "zone/ref"
};

// Builds the things of state into the player's inventory, each with its
// attributes and origin, and finds the saved place. A thing whose origin no
// longer exists has none. Nothing is built into an inventory that holds
// anything already. Takes the lock of the player's inventory, which must be
// their outermost: they are not yet in the world.
Rebuilt Rebuild(const State& state, const std::shared_ptr<has::Thing>& player);

}  // namespace persist::internal
