/*
 * Builds the things the command tests act on and records what players are sent. A test asks World
 * for rooms, items and players; each new thing is remembered in made_, and players placed in a
 * room also in players_, which the destructor works through. A player's Capture is handed to its
 * attribute and returned to the test, so both sides share one mutex-guarded record. Attributes and
 * commands are initialised once, before the first test runs.
 */
#include "world.hpp"

#include <algorithm>

#include "cmd/cmd.hpp"
#include "stats/stats.hpp"

namespace cmdtest {

namespace {

class CmdEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    attr::Init();
    cmd::Init();
  }
};

// The variable exists for its initialiser, which registers the environment before main starts the
// tests. GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new CmdEnvironment);

}  // namespace

// Reports the full size and no error, so the sender sees a complete write. The lock is needed
// because commands on several threads may write to one player.
has::WriteResult Capture::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  writes_.emplace_back(data);
  return {data.size(), {}};
}

std::vector<std::string> Capture::Writes() const {
  std::lock_guard lock(mu_);
  return writes_;
}

std::vector<std::string> Capture::Take() {
  std::lock_guard lock(mu_);
  // Reading and clearing happen under one lock; otherwise a write arriving between the two steps
  // would be lost.
  return std::exchange(writes_, {});
}

// Unlike the overload without arguments, this takes nothing out: it adds a package to the list
// that Supports searches.
void Capture::Take(std::string_view package) {
  std::lock_guard lock(mu_);
  packages_.emplace_back(package);
}

bool Capture::Supports(std::string_view package) {
  std::lock_guard lock(mu_);
  return std::find(packages_.begin(), packages_.end(), package) != packages_.end();
}

// Records the message without looking at packages_, so a message for a package that was not
// accepted would show up in the test.
void Capture::SendData(std::string_view message, std::string_view json) {
  std::lock_guard lock(mu_);
  data_.push_back(std::string(message) + " " + std::string(json));
}

std::vector<std::string> Capture::TakeData() {
  std::lock_guard lock(mu_);
  return std::exchange(data_, {});
}

std::string Prompted(std::string_view delivery) { return std::string(delivery) + "\033[35m>"; }

// Heard("x") is a colour reset, a newline, x and then the prompt, which is how an observer's
// delivery differs from the actor's own.
std::string Heard(std::string_view messages) { return Prompted("\033[0m\n" + std::string(messages)); }

// Players leave the stats list before anything is freed, so that the list does not keep a freed
// thing. They are in made_ too and are freed with the rest.
World::~World() {
  for (const auto& p : players_) stats::Remove(p);
  for (const auto& t : made_) t->Free();
}

std::shared_ptr<has::Thing> World::Room(std::string_view name, std::string_view description) {
  auto room = attr::NewThing({attr::NewName(name)});
  if (!description.empty()) room->Add({attr::NewDescription(description)});
  room->Add({attr::NewInventory(), attr::NewExits()});
  made_.push_back(room);
  return room;
}

void World::Link(const std::shared_ptr<has::Thing>& a, has::Direction d, const std::shared_ptr<has::Thing>& b) {
  // a needs exits and b an inventory; Room gives its things both.
  attr::FindExits(a)->AutoLink(d, attr::FindInventory(b));
}

std::shared_ptr<has::Thing> World::Item(std::string_view name, std::vector<std::string> aliases,
                                        std::vector<std::shared_ptr<has::Attribute>> more) {
  auto t = attr::NewThing({attr::NewName(name), attr::NewAlias(aliases)});
  t->Add(more);
  made_.push_back(t);
  return t;
}

Player World::NewPlayer(std::string_view name, const std::shared_ptr<has::Thing>& room) {
  Player p{nullptr, std::make_shared<Capture>()};
  p.thing = attr::NewThing({attr::NewName(name), attr::NewAlias({std::string(name)}),
                            attr::NewDescription("An adventurer called " + std::string(name) + "."),
                            attr::NewInventory(), attr::NewPlayer(p.out, has::PromptMarker)});
  // Recorded before the room is looked at, so a player made without one is still freed, though it
  // is in no inventory and not in the stats list.
  made_.push_back(p.thing);
  if (room) {
    Put(room, p.thing);
    stats::Add(p.thing);
    players_.push_back(p.thing);
  }
  return p;
}

std::shared_ptr<has::Thing> World::Put(const std::shared_ptr<has::Thing>& container,
                                       const std::shared_ptr<has::Thing>& t) {
  const auto inv = attr::FindInventory(container);
  inv->Add(t);
  // Enable follows Add because it acts on a thing the inventory already holds.
  inv->Enable(t);
  return t;
}

bool World::Holds(const std::shared_ptr<has::Thing>& container, const std::shared_ptr<has::Thing>& t) {
  const auto c = attr::FindInventory(container)->Contents();
  // Compares pointers, so another thing with the same name does not count.
  return std::find(c.begin(), c.end(), t) != c.end();
}

}  // namespace cmdtest
