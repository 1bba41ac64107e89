#include <string>
#include <string_view>
#include <vector>

#include "attr/attr.hpp"
#include "log/log.hpp"
#include "recordjar/decode/decode.hpp"
#include "zones/internal/zone.hpp"

namespace zones::internal {

namespace {

using recordjar::decode::KeywordList;
using recordjar::decode::PairList;

std::string_view field(const recordjar::Record& record, const std::string& name) {
  const auto it = record.find(name);
  return it == record.end() ? std::string_view() : std::string_view(it->second);
}

// The thing whose inventory holds t, or the empty handle.
std::shared_ptr<has::Thing> containerOf(const std::shared_ptr<has::Thing>& t) {
  const auto where = attr::FindLocate(t)->Where();
  return where ? where->Parent() : nullptr;
}

// Whether x is y or holds y through its chain of containers.
bool atOrAbove(const std::shared_ptr<has::Thing>& x, const std::shared_ptr<has::Thing>& y) {
  for (auto c = y; c; c = containerOf(c)) {
    if (c == x) return true;
  }
  return false;
}

// Whether anything inside t, at any depth, is at or above p. A template listed
// in two containers follows only the last one it was put in, so the chain of
// containers alone could miss a loop through the first; looking down through
// the contents sees every container.
bool holdsAtOrAbove(const std::shared_ptr<has::Thing>& t, const std::shared_ptr<has::Thing>& p) {
  const auto inv = attr::FindInventory(t);
  for (const auto& list : {inv->Contents(), inv->Narratives()}) {
    for (const auto& c : list) {
      if (atOrAbove(c, p) || holdsAtOrAbove(c, p)) return true;
    }
  }
  return false;
}

// Templates are reached by no one else, so the lock is not contended; it is taken
// all the same, as for every addition to an inventory.
void place(const std::shared_ptr<has::Inventory>& inv, const std::shared_ptr<has::Thing>& t) {
  attr::LockSet lock({inv});
  inv->Add(t);
  inv->Enable(t);
}

// A placed copy remembers where it belongs, and so does everything inside it.
void placeCopy(const std::shared_ptr<has::Inventory>& inv, const std::shared_ptr<has::Thing>& copy) {
  inv->Add(copy);
  inv->Enable(copy);
  copy->SetOrigins();
  // Only the placed copy starts acting; the copies nested inside it do not.
  attr::FindAction(copy)->Schedule();
}

void linkStoreInventories(Zone& zone) {
  logging::Printf("  Linking temporary store inventories");
  for (auto& [ref, s] : zone.store) {
    const SourceScope at(zone.file, s.recno);
    for (const auto& placed : KeywordList(field(s.record, "INVENTORY"))) {
      if (const auto t = zone.store.find(placed); t != zone.store.end()) {
        if (IsParent(s.thing, t->second.thing)) {
          logging::Printf("Recursive Inventory reference: cannot put %s into %s", placed, ref);
          continue;
        }
        place(attr::FindInventory(s.thing), t->second.thing);
      } else if (!zone.locations.contains(placed)) {
        logging::Printf("Invalid Inventory reference: ref not found %s", placed);
      }
    }
  }
}

void linkStoreLocations(Zone& zone) {
  logging::Printf("  Linking temporary store locations");
  for (auto& [ref, s] : zone.store) {
    const SourceScope at(zone.file, s.recno);
    for (const auto& container : KeywordList(field(s.record, "LOCATION"))) {
      if (const auto t = zone.store.find(container); t != zone.store.end()) {
        if (IsParent(t->second.thing, s.thing)) {
          logging::Printf("Recursive Location reference: cannot put %s into %s", ref, container);
          continue;
        }
        if (!attr::FindInventory(t->second.thing)->Found()) t->second.thing->Add({attr::NewInventory()});
        place(attr::FindInventory(t->second.thing), s.thing);
      } else if (!zone.locations.contains(container)) {
        logging::Printf("Invalid Location reference, ref not found %s", container);
      }
    }
  }
}

void addLocationInventories(Zone& zone) {
  logging::Printf("  Checking exits");
  for (auto& [ref, l] : zone.locations) {
    if (!attr::FindInventory(l.thing)->Found()) l.thing->Add({attr::NewInventory()});
  }
}

// No copy exists yet, so nothing else can reach these locations: no locks.
void linkExits(Zone& zone) {
  logging::Printf("  Linking exits");
  for (auto& [ref, l] : zone.locations) {
    const SourceScope at(zone.file, l.recno);
    const auto exits = attr::FindExits(l.thing);
    for (const auto& [word, target] : PairList(field(l.record, "EXITS"))) {
      if (target.empty()) continue;
      const has::NormalizedDirection d = exits->NormalizeDirection(word);
      if (!d.Ok()) {
        logging::Printf("Location %s: invalid direction ignored %s", ref, word);
      } else if (const auto to = zone.locations.find(target); to != zone.locations.end()) {
        exits->Link(d.direction, attr::FindInventory(to->second.thing));
      } else {
        logging::Printf("Location %s: cannot link %s exit to missing ref %s", ref, exits->ToName(d.direction), target);
      }
    }
  }
}

void copyInventories(Zone& zone) {
  logging::Printf("  Copying (Inventory)");
  for (auto& [ref, l] : zone.locations) {
    const SourceScope at(zone.file, l.recno);
    const auto inv = attr::FindInventory(l.thing);
    attr::LockSet lock({inv});
    for (const auto& placed : KeywordList(field(l.record, "INVENTORY"))) {
      if (const auto t = zone.store.find(placed); t != zone.store.end()) {
        placeCopy(inv, t->second.thing->Copy());
      } else {
        logging::Printf("Invalid Inventory reference: ref not found %s", placed);
      }
    }
  }
}

void copyLocations(Zone& zone) {
  logging::Printf("  Copying (Location)");
  for (auto& [ref, s] : zone.store) {
    const SourceScope at(zone.file, s.recno);
    for (const auto& where : KeywordList(field(s.record, "LOCATION"))) {
      if (const auto l = zone.locations.find(where); l != zone.locations.end()) {
        const auto copy = s.thing->Copy();
        const auto inv = attr::FindInventory(l->second.thing);
        attr::LockSet lock({inv});
        placeCopy(inv, copy);
      } else if (!zone.store.contains(where)) {
        logging::Printf("Invalid Inventory reference: ref not found %s", where);
      }
    }
  }
}

// A template inside another template is freed with its container, so only the
// outermost ones are freed here; they are picked before anything is freed,
// because freeing a container clears where its contents are.
void closeStore(Zone& zone) {
  logging::Printf("  Closing down temporary store");
  std::vector<std::shared_ptr<has::Thing>> outermost;
  for (auto& [ref, s] : zone.store) {
    recordjar::Record().swap(s.record);
    if (!attr::FindLocate(s.thing)->Where()) outermost.push_back(s.thing);
  }
  for (const auto& t : outermost) t->Free();
  TaggedThings().swap(zone.store);
}

}  // namespace

bool IsParent(const std::shared_ptr<has::Thing>& p, const std::shared_ptr<has::Thing>& t) {
  if (atOrAbove(t, p)) return true;
  if (!attr::FindInventory(t)->Found()) return false;
  return holdsAtOrAbove(t, p);
}

void Assemble(Zone& zone) {
  linkStoreInventories(zone);
  linkStoreLocations(zone);
  addLocationInventories(zone);
  linkExits(zone);
  copyInventories(zone);
  copyLocations(zone);
  closeStore(zone);
}

}  // namespace zones::internal
