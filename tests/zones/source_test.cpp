/*
 * Checks that whatever the loader reports can be traced to a file, a record and, with an observer,
 * a line. One way is the current source, a global that is read while a line is being logged; the
 * other is the observer, which is handed records and problems as they arise. The observer stays in
 * place until another is set, so each test that sets one replaces it with an empty one before its
 * captured locals go away.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "fixture.hpp"
#include "logging/log.hpp"
#include "zones/source.hpp"
#include "zones/zones.hpp"

namespace zonestest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

using Sources = ZonesTest;

// "file:record message", or "file:record@line message" where the line is
// known, for every line logged while the function runs.
template <class F>
std::vector<std::string> sourcedLines(F&& load) {
  std::vector<std::string> lines;
  {
    // The source has to be read inside the callback, while the loader is still at the record; once
    // loading is over it names no file. The inner block ends the redirection before the lines are
    // returned.
    const logging::Redirect into([&](std::string_view line) {
      const auto at = zones::CurrentSource();
      lines.push_back(at.file + ":" + std::to_string(at.record) + (at.line != 0 ? "@" + std::to_string(at.line) : "") +
                      " " + std::string(line));
    });
    load();
  }
  return lines;
}

// HALL, LAMP, TOWER and GATE are records 0 to 3. The door's complaint carries record 2, not 3,
// because the gate is in the tower's inventory and it is the tower that lacks an east exit.
TEST_F(Sources, EveryStageNamesTheRecordItWorksOn) {
  ZoneFile("a.zam",
           "Zone: A\nRef: A\n%%\n"
           "Ref: HALL\nName: Hall\nExits: E>NOWHERE N>TOWER\nZonelinks: S>B/NONE\nInventory: GHOST\n%%\n"
           "Ref: LAMP\nName: a lamp\nLocation: CUPBOARD\nColour: red\n%%\n"
           "Ref: TOWER\nName: Tower\nExits: S>HALL\nInventory: GATE\n%%\n"
           "Ref: GATE\nName: a gate\nNarrative:\nDoor: EXIT=E\n%%\n");
  const auto lines = sourcedLines([] { zones::Load(); });
  // Neither order nor further lines matter here. No entry has a line number, since no observer is
  // set. LAMP's missing CUPBOARD is reported twice, as a Location and as an Inventory reference,
  // though the record has no Inventory field.
  EXPECT_THAT(lines, IsSupersetOf({
                         "a.zam:-1 Loading a.zam: A (A)",
                         "a.zam:0 Location HALL: cannot link east exit to missing ref NOWHERE",
                         "a.zam:0 Invalid Inventory reference: ref not found GHOST",
                         "a.zam:1 [Record: 1] Unknown attribute: COLOUR",
                         "a.zam:1 Invalid Location reference, ref not found CUPBOARD",
                         "a.zam:1 Invalid Inventory reference: ref not found CUPBOARD",
                         "a.zam:0 Cannot zonelink A HALL (S), destination not found: B:NONE ",
                         "a.zam:2 There is no exit \"east\" for Door \"a gate\" to block, cannot add other side",
                         ":-1 Finished loading 1 zones.",
                     }));
  EXPECT_EQ(zones::CurrentSource().file, "");
}

TEST_F(Sources, ObserverSeesEachRecordAndLocationsKeepTheirSource) {
  ZoneFile("b.zam", "Zone: B\nRef: B\n%%\nRef: X\nName: X\nExits: N>Y\n%%\nRef: Y\nExits: S>X\n%%\n");
  // Without a header the zone gets the default reference ZONE_0 and the name Unknown.
  ZoneFile("a.zam", "Ref: R\nExits:\n%%\nRef: THING\nName: a thing\nLocation: R\n%%\n");
  std::vector<std::string> seen;
  zones::Observer observer;
  observer.record = [&](const zones::LoadedRecord& r) {
    seen.push_back(r.source.file + ":" + std::to_string(r.source.record) + " " + r.zone + "/" + r.ref + " " +
                   attr::FindName(r.thing)->NameText("-"));
  };
  zones::Observe(observer);
  // Given out of order, loaded in name order, as the server does.
  const auto log = sourcedLines([&] {
    zones::LoadFiles({(dir_ / "zones/b.zam").string(), (dir_ / "zones/a.zam").string()});
  });
  // The callback holds a reference to the local vector, so it must not outlast the test.
  zones::Observe({});
  EXPECT_THAT(seen,
              ElementsAre("a.zam:0 ZONE_0/R -", "a.zam:1 ZONE_0/THING a thing", "b.zam:0 B/X X", "b.zam:1 B/Y -"));
  EXPECT_EQ(log.front(), ":-1 Loading zones");

  std::vector<std::string> kept;
  for (const auto& l : zones::Locations()) {
    kept.push_back(l.zone + " " + l.zoneName + " " + l.ref + " " + l.source.file + ":" +
                   std::to_string(l.source.record));
  }
  // Zones come in the order of their references, so B precedes ZONE_0 although a.zam loaded first.
  // THING is no location and does not appear.
  EXPECT_THAT(kept, ElementsAre("B B X b.zam:0", "B B Y b.zam:1", "ZONE_0 Unknown R a.zam:0"));
}

// With an observer the loader hands over its problems with their lines instead
// of logging them; what other modules log while a field is built has the
// field's line.
TEST_F(Sources, ObservedProblemsAndLinesPointIntoTheFile) {
  ZoneFile("a.zam",
           "// The zone\n"                                 // 1
           "Zone: A\nRef: A\n%%\n"                         // 2-4
           "Ref: HALL\n"                                   // 5
           "Name: Hall\n"                                  // 6
           "Exits: E>NOWHERE N>TOWER\n"                    // 7
           "Zonelinks: S>B/NONE\n"                         // 8
           "Inventory: GHOST TOWER\n"                      // 9
           "%%\n"                                          // 10
           "Ref: LAMP\nName: a lamp\n"                     // 11-12
           "Location: CUPBOARD\n"                          // 13
           "Colour: red\n"                                 // 14
           "Reset: AFTER=soon\n%%\n"                       // 15-16
           "Ref: TOWER\nName: Tower\nExits: S>HALL\n%%\n"  // 17-20
           "Name: no reference\n%%\n"                      // 21-22
           "Ref: bell\nName: a bell\n%%\n"                 // 23-25
           "Ref: BELL\nName: another bell\n%%\n");         // 26-28
  std::vector<std::string> problems;
  zones::Observer observer;
  observer.problem = [&](const zones::Problem& p) {
    // Empty parts leave their spaces behind, so a problem without field, reference and target
    // begins "21    0 0".
    problems.push_back(std::to_string(p.source.line) + " " + p.field + " " + p.ref + " " + p.target + " " +
                       std::to_string(p.earlierLine) + " " + std::to_string(p.targetIsLocation) + " | " + p.text);
  };
  zones::Observe(observer);
  const auto log = sourcedLines([&] { zones::LoadFiles({(dir_ / "zones/a.zam").string()}); });
  zones::Observe({});
  // Problems come by loading stage, not by line: reading records gives 21 and 26, linking gives
  // the rest. For BELL the earlier line is 23, where "bell" stood. TOWER exists but is a location,
  // which an Inventory cannot take, hence the 1 before the bar.
  EXPECT_THAT(problems,
              ElementsAre("21    0 0 | [Record 3]: Not added to zone, no reference found",
                          "26 REF BELL  23 0 | [Record 5] Warning: overwriting duplicate reference reference BELL",
                          "13 LOCATION LAMP CUPBOARD 0 0 | Invalid Location reference, ref not found CUPBOARD",
                          "7 EXITS HALL NOWHERE 0 0 | Location HALL: cannot link east exit to missing ref NOWHERE",
                          "9 INVENTORY HALL GHOST 0 0 | Invalid Inventory reference: ref not found GHOST",
                          "9 INVENTORY HALL TOWER 0 1 | Invalid Inventory reference: ref not found TOWER",
                          "13 LOCATION LAMP CUPBOARD 0 0 | Invalid Inventory reference: ref not found CUPBOARD",
                          "8 ZONELINKS HALL NONE 0 0 | Cannot zonelink A HALL (S), destination not found: B:NONE "));
  // The problems are not logged; the record's own fields still are, at their lines.
  for (const auto& line : log) EXPECT_EQ(line.find("ref not found"), std::string::npos) << line;
  // Both fields belong to LAMP, record 1; the line is that of the field, not of the record's start
  // at 11.
  EXPECT_THAT(log, IsSupersetOf({"a.zam:1@14 [Record: 1] Unknown attribute: COLOUR",
                                 "a.zam:1@15 Duration field has invalid value \"SOON\", using default: 0s"}));
}

}  // namespace
}  // namespace zonestest
