/*
 * Loads small sets of zone files and checks which exits join one zone to another. Each test reads
 * the log around the linking stage to see what was reported, then asks the exits of the loaded
 * locations where they lead. Destinations are compared as inventories, since that is what an exit
 * returns.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "fixture.hpp"

namespace zonestest {
namespace {

using enum has::Direction;

using ::testing::ElementsAre;

using Link = ZonesTest;

TEST_F(Link, ZoneLinksLeadIntoOtherZones) {
  ZoneFile("a.zam",
           "Zone: West\nRef: west\n%%\n"
           "Ref: gate\nExits:\n"
           "Zonelinks: east:EAST:yard w-east-nope n:nowhere:yard Nne:east:yard s:east: u d.ZONE_0:R\n%%\n");
  ZoneFile("b.zam",
           "Zone: East\nRef: east\n%%\n"
           "Ref: yard\nExits:\nZonelinks: w:west:gate\n%%\n");
  ZoneFile("c.zam", "Ref: R\nExits:\n%%\n");  // ZONE_2: a default reference cannot be reached
  const auto lines = Load();
  const int linking = IndexOf(lines, "  Linking zones");
  ASSERT_NE(linking, -1);
  // Drops the three closing lines (detagging, other side, finished), leaving what linking logged.
  // The south and up entries, which lack a full destination, are expected to add no exit and no
  // line. The underscore splits like the other separators, so ZONE_0:R is reported as ZONE:0:R.
  EXPECT_THAT(std::vector<std::string>(lines.begin() + linking + 1, lines.end() - 3),
              ElementsAre("Cannot zonelink WEST GATE (W), destination not found: EAST:NOPE ",
                          "Cannot zonelink WEST GATE (N), destination not found: NOWHERE:YARD ",
                          "Cannot zonelink from zone: WEST ref: GATE, invalid direction: NNE",
                          "Cannot zonelink WEST GATE (D), destination not found: ZONE:0:R "));
  const auto gate = Location("WEST", "GATE");
  const auto yard = Location("EAST", "YARD");
  EXPECT_EQ(attr::FindExits(gate)->LeadsTo(kEast), attr::FindInventory(yard));
  EXPECT_EQ(attr::FindExits(yard)->LeadsTo(kWest), attr::FindInventory(gate));
  EXPECT_EQ(attr::FindExits(gate)->LeadsTo(kNorth), nullptr);
  EXPECT_EQ(attr::FindExits(gate)->LeadsTo(kSouth), nullptr);
  EXPECT_EQ(attr::FindExits(gate)->LeadsTo(kUp), nullptr);
  EXPECT_EQ(attr::FindExits(gate)->LeadsTo(kDown), nullptr);
}

TEST_F(Link, ZoneLinksOnObjectsAreIgnored) {
  ZoneFile("a.zam", "Zone: A\nRef: A\n%%\nRef: R\nExits:\n%%\nRef: coin\nLocation: R\nZonelinks: e:B:R\n%%\n");
  ZoneFile("b.zam", "Zone: B\nRef: B\n%%\nRef: R\nExits:\n%%\n");
  const auto lines = Load();
  // Adjacent headings mean that linking logged nothing. If neither were found the sides would be 0
  // and -1, so missing headings fail too.
  EXPECT_EQ(IndexOf(lines, "  Linking zones") + 1, IndexOf(lines, "  Detagging locations"));
  EXPECT_TRUE(attr::FindExits(Location("A", "R"))->Surrounding().empty());
}

}  // namespace
}  // namespace zonestest
