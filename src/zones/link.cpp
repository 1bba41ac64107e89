/*
 * Joins zones that were loaded one by one into a single world. The zone links in the locations'
 * records become exits into other zones, the records are then emptied, and each door gets its
 * other side through the exits now in place. The order matters, since the links can only be read
 * while the records are still filled. Along the way the zones and the target set note which
 * locations link into which zone, which starts each zone will offer and which doors span two
 * zones. The one-location world for when nothing could be loaded is built here too.
 */
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "attr/attr.hpp"
#include "logging/log.hpp"
#include "recordjar/decode/decode.hpp"
#include "zones/internal/zone.hpp"

namespace zones::internal {

namespace {

// What an inventory holds in play, narratives first.
std::vector<std::shared_ptr<has::Thing>> inPlay(const std::shared_ptr<has::Inventory>& inv) {
  // Takes no lock itself; the door pass calls it while its LockSet is held.
  auto things = inv->Narratives();
  for (auto& t : inv->Contents()) things.push_back(std::move(t));
  return things;
}

}  // namespace

Zone CreateVoid() {
  Zone zone = NewZone();
  // Stands before the things are built, so that the start made below is gathered here and waits in
  // zone.starts until GoLive offers it.
  attr::StartCollector starts;
  const auto narrative = attr::NewThing(
      {attr::NewNarrative(), attr::NewName("the void"), attr::NewAlias({"VOID"}),
       attr::NewVetoes({attr::NewVeto("EXAMINE", "You try to examine the void but there is nothing to examine.")})});
  auto location = attr::NewThing(
      {attr::NewStart(), attr::NewName("The Void"),
       attr::NewDescription("You are in a dark void. Around you nothing. No stars, no light, no heat and no sound."),
       attr::NewInventory({narrative})});
  // With an empty record there is no ZONELINKS field, so LinkupZones passes over this location.
  zone.locations.emplace("VOID", TaggedThing{std::move(location), {}, -1, {}});
  zone.starts = starts.Take();
  return zone;
}

void LinkupZones() {
  using recordjar::decode::PairList;
  logging::Printf("  Linking zones");
  auto& zones = LoadedZones();
  for (auto& [zref, zone] : zones) {
    for (const auto& [lref, l] : zone.locations) {
      const auto links = l.record.find("ZONELINKS");
      if (links == l.record.end()) continue;
      const Source at{zone.file, l.recno, LineOf(l, "ZONELINKS")};
      const SourceScope scope(at.file, at.record, at.line);
      // clang 14 cannot capture structured bindings.
      const std::string& zoneRef = zref;
      const std::string& locationRef = lref;
      // Fills in what both problems below have in common; the callers add the text and whatever
      // else their kind needs.
      const auto problem = [&](Problem::Kind kind, std::string target) {
        Problem p;
        p.kind = kind;
        p.source = at;
        p.field = "ZONELINKS";
        p.zone = zoneRef;
        p.ref = locationRef;
        p.target = std::move(target);
        return p;
      };
      const auto exits = attr::FindExits(l.thing);
      // PairList is applied twice: first to split the field into a direction word and a target,
      // then to split that target into a zone and a location. A pair with an empty second half is
      // skipped without a report.
      for (const auto& [word, target] : PairList(links->second)) {
        if (target.empty()) continue;
        const has::NormalizedDirection d = exits->NormalizeDirection(word);
        if (!d.Ok()) {
          Problem p = problem(Problem::Kind::kZoneLinkDirection, word);
          p.text = logging::Sprintf("Cannot zonelink from zone: %s ref: %s, invalid direction: %s", zref, lref, word);
          Report(p);
          continue;
        }
        for (const auto& [toZone, toLocation] : PairList(target)) {
          if (toLocation.empty()) continue;
          // Noted before the lookup, so that links to zones not loaded are kept too. Comparing
          // with the last entry is enough to avoid duplicates, because one location is finished
          // before the next begins: two links from L1 into zone B leave a single L1 under B.
          if (auto& from = zone.linksInto[toZone]; from.empty() || from.back() != lref) from.push_back(lref);
          const auto z = zones.find(toZone);
          if (z != zones.end()) {
            if (const auto to = z->second.locations.find(toLocation); to != z->second.locations.end()) {
              exits->Link(d.direction, attr::FindInventory(to->second.thing));
              continue;
            }
          }
          // Reached both when the zone is unknown and when it lacks the location.
          Problem p = problem(Problem::Kind::kZoneLinkNotFound, toLocation);
          p.direction = exits->ToName(d.direction);
          p.targetZone = toZone;
          p.text = logging::Sprintf("Cannot zonelink %s %s (%s), destination not found: %s:%s ", zref, lref, word,
                                    toZone, toLocation);
          Report(p);
        }
      }
    }
  }
}

void DetagLocations() {
  logging::Printf("  Detagging locations");
  for (auto& [zref, zone] : LoadedZones()) {
    // Only the fields go; recno and lines stay, as the door pass and LocationsOf still read them.
    for (auto& [lref, l] : zone.locations) recordjar::Record().swap(l.record);
  }
}

// Last of all, because a door finds its other side through the linked exits,
// those between zones included.
void CheckDoorsHaveOtherSide() {
  logging::Printf("  Checking other side");
  ZoneSet& set = Target();
  // The zone of each location's inventory, to tell a side put into another zone.
  std::unordered_map<const has::Inventory*, std::pair<Zone*, const std::string*>> placeOf;
  // The map holds bare pointers into the set's maps, which stay valid because this pass adds and
  // removes no zone or location.
  for (auto& [zref, zone] : set.zones) {
    for (const auto& [lref, l] : zone.locations)
      placeOf.emplace(attr::FindInventory(l.thing).get(), std::pair{&zone, &lref});
  }
  for (auto& [zref, zone] : set.zones) {
    for (const auto& [lref, l] : zone.locations) {
      const SourceScope at(zone.file, l.recno, l.lines.first);
      const auto inv = attr::FindInventory(l.thing);
      std::vector<std::shared_ptr<has::Thing>> things;
      {
        // The things are copied under the lock, which ends with this block, as each door below
        // takes its own LockSet and may change an inventory.
        attr::LockSet lock({inv});
        for (const auto& list : {inv->Contents(), inv->Narratives()})
          things.insert(things.end(), list.begin(), list.end());
      }
      for (const auto& thing : things) {
        const auto door = attr::FindDoor(thing);
        if (!door->Found()) continue;
        // The other side goes into the location behind the door, where actions
        // may already run: hold both locations, in lock order.
        const auto far = attr::FindExits(l.thing)->LeadsTo(door->Direction());
        const auto to = far ? placeOf.find(far.get()) : placeOf.end();
        // An exit that leads nowhere, or to an inventory not in the map, counts as the door's own
        // zone, so across is true only when an entry was found.
        Zone& sideZone = to != placeOf.end() ? *to->second.first : zone;
        const bool across = &sideZone != &zone;
        attr::LockSet lock({inv, far ? far->Outermost() : nullptr});
        std::vector<std::shared_ptr<has::Thing>> before;
        // The result of OtherSide is not used, so the new side is found by comparison: if far held
        // x and y before and x, y and s after, s is the side.
        if (across) before = inPlay(far);
        attr::StartCollector starts;
        door->OtherSide();
        // Starts go to the zone the side stands in, since GoLive offers them zone by zone.
        for (auto& s : starts.Take()) sideZone.starts.push_back(std::move(s));
        if (!across) continue;
        for (const auto& side : inPlay(far)) {
          if (std::find(before.begin(), before.end(), side) != before.end()) continue;
          // Reading the entry is sound here because across implies it exists. A door in A that
          // leads into B is noted with A as doorZone and B as sideZone.
          set.crossSides.push_back(
              CrossSide{thing, side, zref, lref, sideZone.ref, *to->second.second, door->Direction()});
        }
      }
    }
  }
}

}  // namespace zones::internal
