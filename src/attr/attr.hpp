#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "has/has.hpp"
#include "logging/format.hpp"

// Things, the attribute kinds and the finders. Nothing outside this module names a
// concrete attribute class: code builds attributes through the New functions and
// reaches them through the has interfaces returned by the finders.
namespace attr {

// Registers every attribute kind's record field names (the direction tables are
// constants). Called at start-up, before any record is read; later calls do nothing.
void Init();

// A new thing with the next UID and the given attributes, in order.
std::shared_ptr<has::Thing> NewThing(std::initializer_list<std::shared_ptr<has::Attribute>> attrs = {});
std::shared_ptr<has::Thing> NewThing(const std::vector<std::shared_ptr<has::Attribute>>& attrs);
// The shared null thing: Free and SetOrigins do nothing, Copy gives itself, UID is "".
std::shared_ptr<has::Thing> NullThing();

// Things created and not yet freed; freeing a thing again does not count twice.
std::uint64_t ThingCount();
// The live thing whose identity (as %p prints it in dumps) is address, or the
// empty handle.
std::shared_ptr<has::Thing> FindThingByIdentity(std::uintptr_t address);

// Finders: the thing's first attribute of the kind, or the kind's null handle
// (never the empty handle). An empty thing handle gives the null handle too.
std::shared_ptr<has::Action> FindAction(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::Alias> FindAlias(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::Cleanup> FindCleanup(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::Door> FindDoor(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::Environment> FindEnvironment(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::Exits> FindExits(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::Inventory> FindInventory(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::Locate> FindLocate(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::Name> FindName(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::Narrative> FindNarrative(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::OnAction> FindOnAction(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::OnCleanup> FindOnCleanup(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::OnReset> FindOnReset(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::Player> FindPlayer(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::Reset> FindReset(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::Vetoes> FindVetoes(const std::shared_ptr<has::Thing>& t);
std::shared_ptr<has::Writing> FindWriting(const std::shared_ptr<has::Thing>& t);
// Every description of the thing in attribute order, a Description moved first.
std::vector<std::shared_ptr<has::Description>> FindAllDescription(const std::shared_ptr<has::Thing>& t);

// Attribute factories.
std::shared_ptr<has::Alias> NewAlias(const std::vector<std::string>& aliases);
std::shared_ptr<has::Description> NewDescription(std::string_view text);
std::shared_ptr<has::Exits> NewExits();
std::shared_ptr<has::Inventory> NewInventory(std::initializer_list<std::shared_ptr<has::Thing>> things = {});
std::shared_ptr<has::Locate> NewLocate(const std::shared_ptr<has::Inventory>& where);
std::shared_ptr<has::Name> NewName(std::string_view name);
std::shared_ptr<has::Narrative> NewNarrative();
// The writer is not owned: the connection owns itself, and output to a writer
// that has gone is dropped.
std::shared_ptr<has::Player> NewPlayer(std::weak_ptr<has::Writer> writer, has::PromptStyle style);
// Registered as a start location like every Start (see StartCollector).
std::shared_ptr<has::Start> NewStart();
// The null Start, for picking a start location without having a Start: Pick
// works on it as on any Start. It is not registered.
std::shared_ptr<has::Start> NullStart();
// While it lives, the Starts made on this thread are kept here instead of
// being registered: a world loaded beside the one players are in must not offer
// its starts before it goes live. Nests; the collector before is back when this
// one ends.
class StartCollector {
 public:
  StartCollector();
  ~StartCollector();
  StartCollector(const StartCollector&) = delete;
  StartCollector& operator=(const StartCollector&) = delete;
  // The Starts made so far, in order; the collector keeps none of them.
  std::vector<std::shared_ptr<has::Start>> Take();

 private:
  friend class Start;
  std::vector<std::shared_ptr<has::Start>> made_;
  StartCollector* previous_;
};
// Changes the registered starts at once, so that no player entering sees half
// of the change: forgets those that leaving names and those whose thing is
// freed, then registers arriving. leaving runs under the registry's lock and
// must take no lock of the start's thing other than the attributes' own.
void ReplaceStarts(const std::function<bool(const has::Start&)>& leaving,
                   const std::vector<std::shared_ptr<has::Start>>& arriving);
std::shared_ptr<has::Veto> NewVeto(std::string_view cmd, std::string_view msg);
std::shared_ptr<has::Vetoes> NewVetoes(std::initializer_list<std::shared_ptr<has::Veto>> vetoes);
std::shared_ptr<has::Writing> NewWriting(std::string_view text);

// What a reload does to a door whose two sides stand in zones that it does not
// replace together. JoinDoor: side shares door's state from now on; what side
// shared before is dropped, calling nothing off. SeparateDoor: side gets a
// state of its own, so that freeing it calls off nothing of keeper's; a return
// that was pending starts again from now, for keeper. Both need the locks of
// the sides' locations; nothing happens to a thing without a door.
void JoinDoor(const std::shared_ptr<has::Thing>& side, const std::shared_ptr<has::Thing>& door);
void SeparateDoor(const std::shared_ptr<has::Thing>& side, const std::shared_ptr<has::Thing>& keeper);

// What junking does to t, contents first: each thing with a reset and an origin
// goes back to its origin, out of play until its reset; any other leaves the
// world. Needs the locks of where each thing is and of each origin.
void SendHome(const std::shared_ptr<has::Thing>& t);

// The direction tables, for code that has no Exits handle at hand.
has::NormalizedDirection NormalizeDirection(std::string_view name);
std::string DirectionName(has::Direction d);
has::Direction Opposite(has::Direction d);

// A dump line: two spaces, then the formatted text.
template <class... Args>
std::string DumpFmt(std::string_view format, const Args&... args) {
  return "  " + logging::Sprintf(format, args...);
}

// Locks inventories in ascending lock-ID order, each once, and releases them in
// reverse order when it goes out of scope. The only way to hold several
// inventory locks; callers pass outermost inventories.
class LockSet {
 public:
  explicit LockSet(std::vector<std::shared_ptr<has::Inventory>> inventories);
  ~LockSet();
  LockSet(const LockSet&) = delete;
  LockSet& operator=(const LockSet&) = delete;

 private:
  std::vector<std::shared_ptr<has::Inventory>> locked_;  // in locking order
};

}  // namespace attr
