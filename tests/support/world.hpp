#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "has/has.hpp"
#include "recordjar/jar.hpp"
#include "support/writer.hpp"

// Small worlds for the unit tests: places linked by exits, things to look at and
// carry, and players whose output is kept.
namespace support {

// A player's thing and the fake connection its output goes to.
struct Player {
  std::shared_ptr<has::Thing> thing;
  std::shared_ptr<FakeWriter> out;
};

// What a player receives for one delivery: the bytes, then the prompt.
std::string Prompted(std::string_view delivery);
// What an observer receives for one delivery of the given messages.
std::string Heard(std::string_view messages);

// The hexadecimal identity of an object as dumps print it.
std::string Address(const void* object);
template <class T>
std::string Address(const std::shared_ptr<T>& p) {
  return Address(dynamic_cast<const void*>(p.get()));
}

// Builds things and cleans up after itself: when it goes (or on Free), the
// players it put into the world leave the player list and every thing it made
// or was given to keep is freed. It holds them until then. Used by one thread.
class World {
 public:
  World() = default;
  ~World() { Free(); }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // A thing with a Name and the further attributes, in order.
  std::shared_ptr<has::Thing> Named(std::string_view name, std::vector<std::shared_ptr<has::Attribute>> more = {});
  // A named thing with an Inventory, and Exits when asked: a container, or a
  // location without a description.
  std::shared_ptr<has::Thing> Place(std::string_view name, bool exits = false);
  // A location: Name, Description (when given), Inventory, Exits.
  std::shared_ptr<has::Thing> Room(std::string_view name, std::string_view description = "");
  // A thing with Name, Alias and further attributes.
  std::shared_ptr<has::Thing> Item(std::string_view name, std::vector<std::string> aliases,
                                   std::vector<std::shared_ptr<has::Attribute>> more = {});
  // A thing with the attributes that the record's fields describe, as the zone
  // loader builds them.
  std::shared_ptr<has::Thing> FromFields(const recordjar::Record& fields);
  // A player with Name, Alias, Description, Inventory and a Player writing to a
  // FakeWriter; placed in room and entered in the player list when room is given.
  Player NewPlayer(std::string_view name, const std::shared_ptr<has::Thing>& room = nullptr);

  // Frees t with the world's own things; returns t.
  std::shared_ptr<has::Thing> Keep(std::shared_ptr<has::Thing> t);
  // Frees now what the world holds, for a test whose events must not outlive it.
  void Free();

  // Adds t to the inventory of container and enables it there; returns t.
  static std::shared_ptr<has::Thing> Put(const std::shared_ptr<has::Thing>& container,
                                         const std::shared_ptr<has::Thing>& t);
  // Put, and the container becomes t's origin: t starts there.
  static std::shared_ptr<has::Thing> Start(const std::shared_ptr<has::Thing>& container,
                                           const std::shared_ptr<has::Thing>& t);
  // Links a to b in direction d, and b back to a the opposite way.
  static void Link(const std::shared_ptr<has::Thing>& a, has::Direction d, const std::shared_ptr<has::Thing>& b);
  // Whether t is in play in container's inventory; whether it is held there
  // out of play.
  static bool Holds(const std::shared_ptr<has::Thing>& container, const std::shared_ptr<has::Thing>& t);
  static bool Disables(const std::shared_ptr<has::Thing>& container, const std::shared_ptr<has::Thing>& t);

 private:
  std::vector<std::shared_ptr<has::Thing>> made_;
  std::vector<std::shared_ptr<has::Thing>> players_;  // entered in the player list
};

// A fixture with a world of its own.
class WorldTest : public ::testing::Test, public World {};

}  // namespace support
