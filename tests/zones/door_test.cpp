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

using Doors = ZonesTest;

// The lines logged after the door pass began, up to the end of loading.
std::vector<std::string> doorPass(const std::vector<std::string>& lines) {
  const int from = IndexOf(lines, "  Checking other side");
  EXPECT_NE(from, -1);
  std::vector<std::string> out;
  for (int i = from + 1; i >= 1 && i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].starts_with("Finished loading")) break;
    out.push_back(lines[i]);
  }
  return out;
}

// The gate of one zone leads east into the yard of another; the door between
// them is described once, at the gate.
TEST_F(Doors, EveryDoorGetsItsOtherSideAcrossZoneLinks) {
  ZoneFile("a.zam",
           "Zone: West\nRef: west\n%%\n"
           "Ref: gate\nName: the gate\nExits: n:hut\nZonelinks: e:east:yard\n%%\n"
           "Ref: hut\nName: the hut\nExits: s:gate\n%%\n"
           "Ref: door\nName: the iron door\nAlias: DOOR\nNarrative:\nDoor: EXIT→E OPEN→TRUE\nLocation: gate\n%%\n"
           "Ref: hatch\nName: a hatch\nAlias: HATCH\nDoor: EXIT→S\nLocation: hut\n%%\n");
  ZoneFile("b.zam",
           "Zone: East\nRef: east\n%%\n"
           "Ref: yard\nName: the yard\nExits:\nZonelinks: w:west:gate\n%%\n");
  EXPECT_TRUE(doorPass(Load()).empty());

  const auto gate = Location("WEST", "GATE");
  const auto yard = Location("EAST", "YARD");
  const auto near = attr::FindInventory(gate)->Narratives();
  const auto far = attr::FindInventory(yard)->Narratives();
  ASSERT_EQ(near.size(), 1u);
  ASSERT_EQ(far.size(), 1u);  // made once, though the pass meets the copy as well
  EXPECT_EQ(NameOf(far[0]), "the iron door");
  EXPECT_NE(far[0]->UID(), near[0]->UID());
  const auto d = attr::FindDoor(near[0]);
  const auto fd = attr::FindDoor(far[0]);
  EXPECT_EQ(d->Direction(), kEast);
  EXPECT_EQ(fd->Direction(), kWest);
  EXPECT_TRUE(fd->Opened());
  d->Close();
  EXPECT_TRUE(fd->Closed());

  // An ordinary thing with a door is given its other side too, as an ordinary thing.
  EXPECT_THAT(ContentNames(Location("WEST", "GATE")), ElementsAre("a hatch"));
  EXPECT_EQ(attr::FindDoor(attr::FindInventory(gate)->Contents().at(0))->Direction(), kNorth);
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());
}

TEST_F(Doors, ADoorWithNoExitToBlockIsLogged) {
  ZoneFile("a.zam",
           "Zone: Z\nRef: Z\n%%\n"
           "Ref: A\nName: the cellar\nExits:\n%%\n"
           "Ref: door\nName: the trapdoor\nNarrative:\nDoor: EXIT→UP\nLocation: A\n%%\n");
  EXPECT_THAT(doorPass(Load()),
              ElementsAre("There is no exit \"up\" for Door \"the trapdoor\" to block, cannot add other side"));
  EXPECT_EQ(attr::FindInventory(Location("Z", "A"))->Narratives().size(), 1u);
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());
}

}  // namespace
}  // namespace zonestest
