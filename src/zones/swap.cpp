#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "attr/attr.hpp"
#include "locks/mutex.hpp"
#include "message/buffer.hpp"
#include "zones/internal/zone.hpp"
#include "zones/reload.hpp"

namespace zones {

ZoneSet::ZoneSet() : set_(std::make_unique<internal::ZoneSet>()) {}

ZoneSet::~ZoneSet() {
  if (set_) internal::FreeSet(*set_);
}

ZoneSet::ZoneSet(ZoneSet&& other) noexcept = default;

ZoneSet& ZoneSet::operator=(ZoneSet&& other) noexcept {
  if (this != &other) {
    if (set_) internal::FreeSet(*set_);
    set_ = std::move(other.set_);
  }
  return *this;
}

ZoneSet ZoneSet::Load(std::vector<std::string> paths) {
  ZoneSet out;
  const internal::LoadInto into(*out.set_);
  LoadFiles(std::move(paths));
  return out;
}

std::vector<Location> ZoneSet::Locations() const {
  return set_ ? internal::LocationsOf(*set_) : std::vector<Location>{};
}

namespace {

using internal::Zone;
using Things = std::vector<std::shared_ptr<has::Thing>>;

constexpr std::string_view kChangedAround = "The world shifts and settles around you.";
constexpr std::string_view kPlaceGone = "The place where you stood is gone; you find yourself somewhere else.";

// Swaps run one at a time: each compares the live world with its own.
locks::Mutex& swapping() {
  static locks::Mutex mu;
  return mu;
}

bool sameFile(const Zone& a, const Zone& b) { return a.file == b.file && a.digest == b.digest && a.size == b.size; }

// Everything an inventory holds, in play or not.
Things held(const std::shared_ptr<has::Inventory>& inv) {
  Things all = inv->Narratives();
  for (const Things& list : {inv->Contents(), inv->Disabled()}) all.insert(all.end(), list.begin(), list.end());
  return all;
}

// Calls f for every thing inside inv, at any depth, containers before what
// they hold; with the lock of inv's outermost inventory held.
template <class F>
void eachInside(const std::shared_ptr<has::Inventory>& inv, F&& f) {
  std::vector<std::shared_ptr<has::Inventory>> todo{inv};
  while (!todo.empty()) {
    const auto next = std::move(todo.back());
    todo.pop_back();
    for (const auto& t : held(next)) {
      f(t);
      if (auto inner = attr::FindInventory(t); inner->Found()) todo.push_back(std::move(inner));
    }
  }
}

void tell(const std::shared_ptr<has::Thing>& player, std::string_view text) {
  auto buffer = message::AcquireBuffer();
  buffer->SendInfo(text);
  buffer->Deliver(*attr::FindPlayer(player));
  message::ReleaseBuffer(std::move(buffer));
}

// Takes t out of its inventory and out of the world.
void discard(const std::shared_ptr<has::Thing>& t) {
  if (const auto where = attr::FindLocate(t)->Where()) {
    where->Disable(t);
    where->Remove(t);
  }
  t->Free();
}

// The thing at the top of the containers holding t: a location, or t itself.
std::shared_ptr<has::Thing> topOf(std::shared_ptr<has::Thing> t) {
  // Far more than any chain of containers the loader lets through.
  for (int hop = 0; hop < 1000; ++hop) {
    const auto where = attr::FindLocate(t)->Where();
    const auto holder = where ? where->Parent() : nullptr;
    if (!holder) return t;
    t = holder;
  }
  return t;
}

// The doors standing in a location that face one way, in place order, leaving
// out the other sides of doors of other zones: a zone's own doors stand in the
// same order in every world built from its file.
Things doorsFacing(const std::shared_ptr<has::Thing>& location, has::Direction d,
                   const std::unordered_set<const has::Thing*>& foreign) {
  Things out;
  for (const auto& t : held(attr::FindInventory(location))) {
    const auto door = attr::FindDoor(t);
    if (door->Found() && door->Direction() == d && !foreign.contains(t.get())) out.push_back(t);
  }
  return out;
}

// One swap: the live world, the world loaded beside it, and what changes.
class Swapper {
 public:
  Swapper(internal::ZoneSet& live, internal::ZoneSet& next) : live_(live), next_(next) {}

  Swapped Run() {
    compare();
    if (!out_.Changed()) return out_;
    auto locations = everyLocation();
    const auto start = std::chrono::steady_clock::now();
    {
      const attr::LockSet world(std::move(locations));
      relink();
      pairDoors();
      offerStarts();
      reindex();
      movePlayers();
      clearOut();
      rehome();
      adopt();
    }
    out_.paused = std::chrono::steady_clock::now() - start;
    // Told once the world runs again: a thousand players' sends would
    // lengthen the pause for everyone. Their next commands find them where
    // they are told they are.
    for (const auto& [player, text] : told_) tell(player, text);
    // Out of reach of every command now: exits, players and the index have
    // left them. A command that waited for one of their locks finds its actor
    // gone from there, or nothing to act on; freed one by one under their own
    // locks, they cost no pause.
    internal::FreeSet(retired_);
    return out_;
  }

 private:
  bool changes(const std::string& zone) const { return changed_.contains(zone); }

  std::shared_ptr<has::Thing> location(const internal::ZoneSet& set, const std::string& zone,
                                       const std::string& ref) const {
    const auto z = set.zones.find(zone);
    if (z == set.zones.end()) return nullptr;
    const auto l = z->second.locations.find(ref);
    return l == z->second.locations.end() ? nullptr : l->second.thing;
  }

  void compare() {
    for (const auto& [ref, zone] : live_.zones) {
      const auto there = next_.zones.find(ref);
      if (there == next_.zones.end()) {
        out_.removed.push_back(ref);
      } else if (!sameFile(zone, there->second)) {
        out_.replaced.push_back(ref);
      }
    }
    for (const auto& [ref, zone] : next_.zones) {
      if (!live_.zones.contains(ref)) out_.added.push_back(ref);
    }
    for (const auto* list : {&out_.replaced, &out_.added, &out_.removed}) changed_.insert(list->begin(), list->end());
  }

  std::vector<std::shared_ptr<has::Inventory>> everyLocation() {
    std::vector<std::shared_ptr<has::Inventory>> all;
    for (const auto* set : {&live_, &next_}) {
      for (const auto& [zref, zone] : set->zones) {
        for (const auto& [lref, l] : zone.locations) {
          auto inv = attr::FindInventory(l.thing);
          if (set == &next_) nextPlace_.emplace(inv.get(), std::pair{&zref, &lref});
          all.push_back(std::move(inv));
        }
      }
    }
    return all;
  }

  // Where an exit of the new world leads in the world after the swap: a
  // location of a zone that arrives is itself, one of a zone that stays is the
  // live location of the same place.
  std::shared_ptr<has::Inventory> afterSwap(const std::shared_ptr<has::Inventory>& to) const {
    if (!to) return nullptr;
    const auto it = nextPlace_.find(to.get());
    if (it == nextPlace_.end()) return nullptr;
    const auto& [zone, ref] = it->second;
    if (changes(*zone)) return to;
    const auto live = location(live_, *zone, *ref);
    return live ? attr::FindInventory(live) : nullptr;
  }

  // Exits as the files now say: those of the zones that stay lead into the new
  // ones, and those of the new ones into the live world.
  void relink() {
    const auto follow = [this](const std::shared_ptr<has::Thing>& at, const std::shared_ptr<has::Thing>& asFiled) {
      const auto exits = attr::FindExits(at);
      const auto filed = attr::FindExits(asFiled);
      for (const has::Direction d : has::kAllDirections) {
        const auto want = afterSwap(filed->LeadsTo(d));
        if (exits->LeadsTo(d) == want) continue;
        if (want) {
          exits->Link(d, want);
        } else {
          exits->Unlink(d);
        }
      }
    };
    // Only zone links cross from one zone into another.
    for (const auto& [zref, zone] : live_.zones) {
      if (changes(zref)) continue;
      for (const auto& [into, refs] : zone.linksInto) {
        if (!changes(into)) continue;
        for (const auto& lref : refs) {
          const auto here = location(live_, zref, lref);
          const auto twin = location(next_, zref, lref);
          if (here && twin) follow(here, twin);
        }
      }
    }
    for (const auto& [zref, zone] : next_.zones) {
      if (!changes(zref)) continue;
      for (const auto& [into, refs] : zone.linksInto) {
        if (changes(into)) continue;
        for (const auto& lref : refs) {
          if (const auto here = location(next_, zref, lref)) follow(here, here);
        }
      }
    }
  }

  // A door and its other side that stand in two zones, one of which goes.
  void pairDoors() {
    std::unordered_set<const has::Thing*> liveSides, nextSides;
    for (const auto& c : live_.crossSides) liveSides.insert(c.side.lock().get());
    for (const auto& c : next_.crossSides) nextSides.insert(c.side.lock().get());
    for (const auto& c : live_.crossSides) {
      const auto door = c.door.lock();
      const auto side = c.side.lock();
      if (!door || !side) continue;
      const bool doorGoes = changes(c.doorZone);
      const bool sideGoes = changes(c.sideZone);
      if (!doorGoes && !sideGoes) {
        crossSides_.push_back(c);
      } else if (!doorGoes) {
        // The side goes with its zone; the door stays and keeps its state.
        attr::SeparateDoor(side, door);
      } else if (!sideGoes) {
        discard(side);  // the door goes with its zone, and so does its side
      }
    }
    for (auto c : next_.crossSides) {
      const auto door = c.door.lock();
      const auto side = c.side.lock();
      if (!door || !side) continue;
      const bool doorArrives = changes(c.doorZone);
      const bool sideArrives = changes(c.sideZone);
      if (doorArrives && sideArrives) {
        crossSides_.push_back(c);
      } else if (doorArrives) {
        // The side stands in the twin of a live location: into the live one.
        const auto to = attr::FindInventory(location(live_, c.sideZone, c.sideLocation));
        const auto from = attr::FindLocate(side)->Where();
        if (!to->Found() || !from) continue;
        from->Disable(side);
        from->Remove(side);
        to->Add(side);
        to->Enable(side);
        crossSides_.push_back(c);
      } else if (sideArrives) {
        // The door stands in the live world: the new side becomes its side.
        const auto twin = location(next_, c.doorZone, c.doorLocation);
        const auto here = location(live_, c.doorZone, c.doorLocation);
        const auto filed = twin ? doorsFacing(twin, c.direction, nextSides) : Things{};
        const auto live = here ? doorsFacing(here, c.direction, liveSides) : Things{};
        const auto at = std::find(filed.begin(), filed.end(), door);
        const auto n = static_cast<std::size_t>(at - filed.begin());
        if (at == filed.end() || n >= live.size()) {
          discard(side);
          continue;
        }
        attr::JoinDoor(side, live[n]);
        c.door = live[n];
        crossSides_.push_back(c);
      }
    }
  }

  // The starts of the zones that go are withdrawn, those of the new ones
  // offered, and the new zones' actions start.
  void offerStarts() {
    std::unordered_set<const has::Thing*> going;
    for (const auto& [zref, zone] : live_.zones) {
      if (!changes(zref)) continue;
      for (const auto& [lref, l] : zone.locations) going.insert(l.thing.get());
    }
    attr::ReplaceStarts([&going](const has::Start& s) { return going.contains(topOf(s.Parent()).get()); }, {});
    for (auto& [zref, zone] : next_.zones) {
      if (changes(zref)) internal::GoLive(zone, true);
    }
  }

  void movePlayers() {
    for (const auto& [zref, zone] : live_.zones) {
      if (!changes(zref)) continue;
      for (const auto& [lref, l] : zone.locations) {
        const auto here = attr::FindInventory(l.thing);
        const auto same = attr::FindInventory(location(next_, zref, lref));
        for (const auto& t : here->Contents()) {
          if (!attr::FindPlayer(t)->Found()) continue;
          const bool kept = same->Found();
          const auto to = kept ? same : attr::NullStart()->Pick();
          if (!to) continue;  // a checked world has a start
          here->Move(t, to);
          told_.emplace_back(t, kept ? kChangedAround : kPlaceGone);
          ++(kept ? out_.moved : out_.sentToStart);
          players_.push_back(t);
        }
      }
    }
  }

  // What lies in a zone that goes and came from elsewhere goes home; the rest
  // goes with the zone.
  void clearOut() {
    for (const auto& [zref, zone] : live_.zones) {
      if (!changes(zref)) continue;
      for (const auto& [lref, l] : zone.locations) going_.insert(attr::FindInventory(l.thing).get());
    }
    for (const auto& [zref, zone] : live_.zones) {
      if (!changes(zref)) continue;
      for (const auto& [lref, l] : zone.locations) {
        for (const auto& t : attr::FindInventory(l.thing)->Contents()) {
          const auto origin = attr::FindLocate(t)->Origin();
          if (origin && !going_.contains(origin->Outermost().get())) attr::SendHome(t);
        }
      }
    }
  }

  // Things whose home was in a zone that goes now have the place of the same
  // reference in the zone that replaces it, or no home; a container in a place
  // that goes stands for its place.
  void rehome() {
    std::unordered_map<const has::Inventory*, std::shared_ptr<has::Inventory>> successor;
    for (const auto& [zref, zone] : live_.zones) {
      if (!changes(zref)) continue;
      for (const auto& [lref, l] : zone.locations) {
        const auto inv = attr::FindInventory(l.thing);
        const auto same = location(next_, zref, lref);
        const auto to = same ? attr::FindInventory(same) : nullptr;
        successor.emplace(inv.get(), to);
        eachInside(inv, [&](const std::shared_ptr<has::Thing>& t) {
          if (auto inner = attr::FindInventory(t); inner->Found()) successor.emplace(inner.get(), to);
        });
      }
    }
    const auto mend = [&successor](const std::shared_ptr<has::Thing>& t) {
      const auto locate = attr::FindLocate(t);
      const auto origin = locate->Origin();
      if (!origin) return;
      if (const auto it = successor.find(origin.get()); it != successor.end()) locate->SetOrigin(it->second);
    };
    for (const auto& [zref, zone] : live_.zones) {
      if (changes(zref)) continue;
      for (const auto& [lref, l] : zone.locations) eachInside(attr::FindInventory(l.thing), mend);
    }
    for (const auto& p : players_) eachInside(attr::FindInventory(p), mend);
  }

  // Before anyone is moved, so that a client told of its player's new place
  // finds where it is.
  void reindex() {
    std::vector<const Zone*> leaving, arriving;
    for (const auto& ref : changed_) {
      if (const auto z = live_.zones.find(ref); z != live_.zones.end()) leaving.push_back(&z->second);
      if (const auto z = next_.zones.find(ref); z != next_.zones.end()) arriving.push_back(&z->second);
    }
    internal::Reindex(leaving, arriving);
  }

  // The zones that go leave the world, the new ones join it.
  void adopt() {
    for (const auto& ref : changed_) {
      if (auto z = live_.zones.find(ref); z != live_.zones.end()) {
        retired_.zones.emplace(ref, std::move(z->second));
        live_.zones.erase(z);
      }
      if (auto z = next_.zones.find(ref); z != next_.zones.end()) {
        live_.zones.emplace(ref, std::move(z->second));
        next_.zones.erase(z);
      }
    }
    live_.crossSides = std::move(crossSides_);
  }

  internal::ZoneSet& live_;
  internal::ZoneSet& next_;
  Swapped out_;
  std::set<std::string> changed_;  // every zone reference that goes, arrives or both
  // Each location of the new world by its inventory: its zone and reference.
  std::unordered_map<const has::Inventory*, std::pair<const std::string*, const std::string*>> nextPlace_;
  std::unordered_set<const has::Inventory*> going_;  // the inventories of the locations that go
  std::vector<internal::CrossSide> crossSides_;      // those of the world after the swap
  Things players_;                                   // the players moved
  std::vector<std::pair<std::shared_ptr<has::Thing>, std::string_view>> told_;  // what each is to hear
  internal::ZoneSet retired_;  // the zones that left the world, to be freed
};

}  // namespace

Swapped Swap(ZoneSet next) {
  const locks::MutexLock one(swapping());
  Swapped out = Swapper(internal::Live(), *next.set_).Run();
  // What stays of the new world is the twins of the zones that stayed, which
  // no one can reach: freed here, outside the world's locks, each under its own.
  internal::FreeSet(*next.set_);
  return out;
}

}  // namespace zones
