/*
 * Builds the things, rooms and players that unit tests act on, and takes them down again. The
 * builders go through Keep, most of them by way of Named, so made_ owns what they create, while
 * players_ also records those entered in the global player list. Free undoes both. The static
 * helpers own nothing: they only move, link or look up things through their Inventory and Exits
 * attributes.
 */
#include "support/world.hpp"

#include <algorithm>

#include "attr/attr.hpp"
#include "logging/format.hpp"
#include "players/players.hpp"

namespace support {

std::string Prompted(std::string_view delivery) { return std::string(delivery) + "\033[35m>"; }

// Heard("Hi.") is a colour reset, a line feed, "Hi." and then the magenta prompt.
std::string Heard(std::string_view messages) { return Prompted("\033[0m\n" + std::string(messages)); }

std::string Address(const void* object) { return logging::AddressText(object); }

// Players leave the global list before their things are freed, so the list never holds a freed
// one. A player is in both vectors, since Named kept it too. Clearing them makes a second call
// harmless, which matters because the destructor calls Free again after an explicit one.
void World::Free() {
  for (const auto& p : players_) players::Remove(p);
  players_.clear();
  for (const auto& t : made_) t->Free();
  made_.clear();
}

std::shared_ptr<has::Thing> World::Keep(std::shared_ptr<has::Thing> t) {
  made_.push_back(t);
  return t;
}

std::shared_ptr<has::Thing> World::Named(std::string_view name, std::vector<std::shared_ptr<has::Attribute>> more) {
  auto t = Keep(attr::NewThing({attr::NewName(name)}));
  t->Add(more);
  return t;
}

std::shared_ptr<has::Thing> World::Place(std::string_view name, bool exits) {
  auto t = Named(name, {attr::NewInventory()});
  if (exits) t->Add({attr::NewExits()});
  return t;
}

std::shared_ptr<has::Thing> World::Room(std::string_view name, std::string_view description) {
  auto room = Named(name);
  // An empty description adds no attribute at all, rather than one with empty text.
  if (!description.empty()) room->Add({attr::NewDescription(description)});
  room->Add({attr::NewInventory(), attr::NewExits()});
  return room;
}

std::shared_ptr<has::Thing> World::Item(std::string_view name, std::vector<std::string> aliases,
                                        std::vector<std::shared_ptr<has::Attribute>> more) {
  auto t = Named(name, {attr::NewAlias(aliases)});
  t->Add(more);
  return t;
}

std::shared_ptr<has::Thing> World::FromFields(const recordjar::Record& fields) {
  auto t = Keep(attr::NewThing());
  t->Unmarshal(-1, fields);
  return t;
}

Player World::NewPlayer(std::string_view name, const std::shared_ptr<has::Thing>& room) {
  // The writer is shared between the returned Player and the thing's Player attribute, so a test
  // reads from out what the game wrote to the thing.
  Player p{nullptr, std::make_shared<FakeWriter>()};
  p.thing = Named(name, {attr::NewAlias({std::string(name)}),
                         attr::NewDescription("An adventurer called " + std::string(name) + "."), attr::NewInventory(),
                         attr::NewPlayer(p.out, has::PromptStyle::kMarker)});
  // Without a room the player stays out of the player list and of players_, but Free still frees
  // it through made_.
  if (room) {
    Put(room, p.thing);
    players::Add(p.thing);
    players_.push_back(p.thing);
  }
  return p;
}

std::shared_ptr<has::Thing> World::Put(const std::shared_ptr<has::Thing>& container,
                                       const std::shared_ptr<has::Thing>& t) {
  const auto inv = attr::FindInventory(container);
  inv->Add(t);
  // Adding alone is not relied on to bring t into play; Enable follows once the inventory has it.
  inv->Enable(t);
  return t;
}

std::shared_ptr<has::Thing> World::Start(const std::shared_ptr<has::Thing>& container,
                                         const std::shared_ptr<has::Thing>& t) {
  Put(container, t);
  // Origins are set after Put, because the origin is the container that t is in at that moment.
  t->SetOrigins();
  return t;
}

void World::Link(const std::shared_ptr<has::Thing>& a, has::Direction d, const std::shared_ptr<has::Thing>& b) {
  attr::FindExits(a)->AutoLink(d, attr::FindInventory(b));
}

bool World::Holds(const std::shared_ptr<has::Thing>& container, const std::shared_ptr<has::Thing>& t) {
  const auto c = attr::FindInventory(container)->Contents();
  // Compares pointers, so a different thing with the same name does not count.
  return std::find(c.begin(), c.end(), t) != c.end();
}

bool World::Disables(const std::shared_ptr<has::Thing>& container, const std::shared_ptr<has::Thing>& t) {
  const auto d = attr::FindInventory(container)->Disabled();
  return std::find(d.begin(), d.end(), t) != d.end();
}

}  // namespace support
