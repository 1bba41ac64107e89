#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "fixture.hpp"
#include "zones/zones.hpp"

namespace zonestest {
namespace {

using enum has::Direction;

using ::testing::ElementsAre;

using Assemble = ZonesTest;

// The lines between the zone's "Loading" and "Loaded" lines that are not stage lines.
std::vector<std::string> warnings(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  bool inZone = false;
  for (const auto& line : lines) {
    // "Loading zones" opens the whole load, not a zone, so it must not switch collecting on.
    if (line.starts_with("Loading ") && line != "Loading zones") {
      inZone = true;
    } else if (line.starts_with("Loaded ")) {
      inZone = false;
    } else if (inZone && !line.starts_with("  ")) {
      // Stage lines are indented by two spaces; what is left inside a zone is a warning.
      out.push_back(line);
    }
  }
  return out;
}

TEST_F(Assemble, ExitsLinkOneWayAndReportBadEntries) {
  // Either a colon or a hyphen separates direction and ref. East-Missing names a good direction
  // with no such ref, and its failure must not keep the later e:B from linking east.
  ZoneFile("z.zam",
           "Zone: Z\nRef: Z\n%%\n"
           "Ref: A\nExits: Nne:B East-Missing e:B n:B n:c d x: up\n%%\n"
           "Ref: B\nExits:\n%%\n"
           "Ref: C\nExit: s:A\n%%\n");
  EXPECT_THAT(warnings(Load()), ElementsAre("Location A: invalid direction ignored NNE",
                                            "Location A: cannot link east exit to missing ref MISSING"));
  const auto a = attr::FindExits(Location("Z", "A"));
  const auto b = Location("Z", "B");
  const auto c = Location("Z", "C");
  // An exit leads to the target's inventory, not to the location itself.
  EXPECT_EQ(a->LeadsTo(kEast), attr::FindInventory(b));
  EXPECT_EQ(a->LeadsTo(kNorth), attr::FindInventory(c));  // the later pair for north wins
  EXPECT_EQ(a->LeadsTo(kUp), nullptr);                    // a word without a separator is skipped
  EXPECT_EQ(a->LeadsTo(kDown), nullptr);
  EXPECT_EQ(attr::FindExits(b)->LeadsTo(kWest), nullptr);  // one way only
  // EXIT makes a location, but its links are not read.
  EXPECT_TRUE(attr::FindExits(c)->Found());
  EXPECT_TRUE(attr::FindExits(c)->Surrounding().empty());
  // Every location has an inventory, whether its record asked for one or not.
  for (const auto& l : {b, c}) EXPECT_TRUE(attr::FindInventory(l)->Found());
}

TEST_F(Assemble, BadInventoryAndLocationReferences) {
  ZoneFile("z.zam",
           "Zone: Z\nRef: Z\n%%\n"
           "Ref: A\nExits:\nInventory: B coin nothing\n%%\n"
           "Ref: B\nExits:\n%%\n"
           "Ref: coin\nName: a coin\n%%\n"
           "Ref: bag\nName: a bag\nInventory: A ghost\n%%\n"  // a location: no message, nothing placed
           "Ref: stray\nName: a stray\nLocation: nowhere\n%%\n");
  const auto lines = Load();
  // NOWHERE is reported twice because a Location is looked up twice: among the templates, then
  // among the locations when copies are placed. B exists, but as a location, so A's inventory list
  // cannot find it as a thing.
  EXPECT_THAT(warnings(lines), ElementsAre("Invalid Inventory reference: ref not found GHOST",
                                           "Invalid Location reference, ref not found NOWHERE",
                                           "Invalid Inventory reference: ref not found B",
                                           "Invalid Inventory reference: ref not found NOTHING",
                                           "Invalid Inventory reference: ref not found NOWHERE"));
  // Each line belongs to its stage.
  EXPECT_EQ(IndexOf(lines, "Invalid Inventory reference: ref not found GHOST"),
            IndexOf(lines, "  Linking temporary store inventories") + 1);
  const int stage2 = IndexOf(lines, "  Linking temporary store locations");
  const int stage5 = IndexOf(lines, "  Copying (Inventory)");
  const int stage6 = IndexOf(lines, "  Copying (Location)");
  // One past the stage's own line means the warning is the first that stage gave.
  EXPECT_EQ(IndexOf(lines, "Invalid Location reference, ref not found NOWHERE"), stage2 + 1);
  EXPECT_EQ(IndexOf(lines, "Invalid Inventory reference: ref not found B"), stage5 + 1);
  EXPECT_EQ(IndexOf(lines, "Invalid Inventory reference: ref not found NOWHERE"), stage6 + 1);
  // The coin still arrives although the entries on both sides of it failed.
  EXPECT_THAT(ContentNames(Location("Z", "A")), ElementsAre("a coin"));
  EXPECT_TRUE(ContentNames(Location("Z", "B")).empty());
}

TEST_F(Assemble, RecursivePlacementIsRefused) {
  struct Case {
    std::string name, records, placed;
    std::vector<std::string> want;
  };
  // Whichever link is made first stays and the one that would close the loop is refused: with a
  // holding b, the message is about putting A into B. Inventories are linked before locations, so
  // in the last case b is already in a when its Location is read, and that brings no second
  // warning.
  const Case cases[] = {
      {"itself in its inventory",
       "Ref: box\nInventory: box\n%%\n",
       "box",
       {"Recursive Inventory reference: cannot put BOX into BOX"}},
      {"itself as its location",
       "Ref: box\nInventory:\nLocation: box\n%%\n",
       "box",
       {"Recursive Location reference: cannot put BOX into BOX"}},
      {"a pair by inventory",
       "Ref: a\nInventory: b\n%%\nRef: b\nInventory: a\n%%\n",
       "a b",
       {"Recursive Inventory reference: cannot put A into B"}},
      {"a pair by location",
       "Ref: a\nLocation: b\n%%\nRef: b\nLocation: a\n%%\n",
       "a b",
       {"Recursive Location reference: cannot put B into A"}},
      {"a pair by inventory and location",
       "Ref: a\nInventory: b\n%%\nRef: b\nLocation: a\nInventory: a\n%%\n",
       "a b",
       {"Recursive Inventory reference: cannot put A into B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The room lists the looped things so that they really are copied; a loop left in the
    // templates would show here.
    ZoneFile("z.zam", "Zone: Z\nRef: Z\n%%\nRef: room\nExits:\nInventory: " + c.placed + "\n%%\n" + c.records);
    EXPECT_EQ(warnings(Load()), c.want);
    EXPECT_FALSE(attr::FindInventory(Location("Z", "ROOM"))->Empty());
    EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());  // every template freed
    // Gives each case a fresh world. The loop ends on SetUp, so the framework's own TearDown still
    // finds a fixture to take down.
    TearDown();
    SetUp();
  }
}

// Stores are walked in reference order. C's container chain leads through D
// only, while A also holds D through B: putting A into E would close the loop
// E, A, B, D, E, and copying C would then never end.
TEST_F(Assemble, ALoopThroughATemplateInTwoContainersIsRefused) {
  ZoneFile("z.zam",
           "Zone: Z\nRef: Z\n%%\n"
           "Ref: room\nExits:\nInventory: C\n%%\n"
           "Ref: A\nName: a\nInventory: B\n%%\n"
           "Ref: B\nName: b\nInventory: D\n%%\n"
           "Ref: C\nName: c\nInventory: D\n%%\n"
           "Ref: D\nName: d\nInventory: E\n%%\n"
           "Ref: E\nName: e\nInventory: A\n%%\n");
  // When E's list is read, A holds B, B and C hold D, and D holds E. Following D up through C
  // alone would miss A, so every container of D has to be considered.
  EXPECT_THAT(warnings(Load()), ElementsAre("Recursive Inventory reference: cannot put A into E"));
  const auto room = Location("Z", "ROOM");
  ASSERT_THAT(ContentNames(room), ElementsAre("c"));
  const auto c = attr::FindInventory(room)->Contents()[0];
  const auto d = attr::FindInventory(c)->Contents();
  ASSERT_THAT(ContentNames(c), ElementsAre("d"));
  ASSERT_THAT(ContentNames(d[0]), ElementsAre("e"));
  // The copy of e keeps an inventory, left empty by the refused link.
  EXPECT_TRUE(ContentNames(attr::FindInventory(d[0])->Contents()[0]).empty());
  // A and B are placed nowhere, so they must be gone once loading ends.
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());
}

TEST_F(Assemble, EachPlacedContainerIsACopyWithItsOwnContents) {
  // The box is placed in room one by the room's list and in room two by its own Location, so both
  // routes have to copy its coin along.
  ZoneFile("z.zam",
           "Zone: Z\nRef: Z\n%%\n"
           "Ref: one\nName: room one\nExits:\nInventory: box coin\n%%\n"
           "Ref: two\nName: room two\nExits:\n%%\n"
           "Ref: box\nName: a box\nInventory: coin\nLocation: two\n%%\n"
           "Ref: coin\nName: a coin\nAlias: COIN\n%%\n"
           "Ref: note\nName: a note\nLocation: one two\n%%\n"
           "Ref: rune\nName: a rune\nNarrative:\nLocation: one\n%%\n");
  EXPECT_TRUE(warnings(Load()).empty());
  const auto one = Location("Z", "ONE");
  const auto two = Location("Z", "TWO");
  // Its own list first, then the things that name it; narratives in front.
  EXPECT_THAT(ContentNames(one), ElementsAre("a box", "a coin", "a note"));
  EXPECT_THAT(ContentNames(two), ElementsAre("a box", "a note"));
  ASSERT_EQ(attr::FindInventory(one)->Narratives().size(), 1u);
  EXPECT_EQ(NameOf(attr::FindInventory(one)->Narratives()[0]), "a rune");

  const auto box1 = attr::FindInventory(one)->Contents()[0];
  const auto box2 = attr::FindInventory(two)->Contents()[0];
  EXPECT_NE(box1, box2);
  EXPECT_NE(attr::FindInventory(box1), attr::FindInventory(box2));
  ASSERT_THAT(ContentNames(box1), ElementsAre("a coin"));
  ASSERT_THAT(ContentNames(box2), ElementsAre("a coin"));
  const auto coin1 = attr::FindInventory(box1)->Contents()[0];
  const auto coin2 = attr::FindInventory(box2)->Contents()[0];
  EXPECT_NE(coin1, coin2);
  // The record gives the alias COIN, but this copy must also answer to its own UID; the template's
  // UID would not do.
  EXPECT_TRUE(attr::FindAlias(coin1)->HasAlias(coin1->UID()));

  // Every copy's origin is where it was placed, nested copies included.
  for (const auto& [place, thing] : {std::pair{one, box1},
                                     {two, box2},
                                     {box1, coin1},
                                     {box2, coin2},
                                     {one, attr::FindInventory(one)->Contents()[1]},
                                     {two, attr::FindInventory(two)->Contents()[1]}}) {
    SCOPED_TRACE(NameOf(place) + " holds " + NameOf(thing));
    // Origin is the inventory directly around the thing: for coin1 that of box1, not the room's.
    EXPECT_EQ(attr::FindLocate(thing)->Origin(), attr::FindInventory(place));
    EXPECT_EQ(attr::FindLocate(thing)->Where(), attr::FindInventory(place));
  }
  // Ten in all: 2 rooms, 2 boxes with a coin each, the loose coin, 2 notes and the rune.
  EXPECT_EQ(WorldThings(), 2u + 2 * 2 + 1 + 2 + 1);  // rooms, boxes with coins, coin, notes, rune
  // Equal only if the four templates (box, coin, note and rune) were freed after copying.
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());
}

// Templates L0 to L<levels-1>, each holding copies of the next one: one copy of
// L0 is 1 + fan + fan^2 + ... things, levels deep.
std::string fanOut(int levels, int fan) {
  std::string out;
  for (int i = 0; i < levels; ++i) {
    out += "Ref: L" + std::to_string(i) + "\nName: box " + std::to_string(i) + "\n";
    if (i + 1 < levels) {
      out += "Inventory:";
      for (int k = 0; k < fan; ++k) out += " L" + std::to_string(i + 1);
      out += "\n";
    }
    out += "%%\n";
  }
  return out;
}

TEST_F(Assemble, CopiesBeyondTheZoneLimitsAreRefused) {
  static_assert(zones::kMaxThingsPerZone == 20000 && zones::kMaxNesting == 16);
  struct Case {
    std::string name, room, records;
    std::vector<std::string> want;
    std::size_t things;  // placed in the room, at any depth
  };
  const Case cases[] = {
      {"ten levels of ten: nothing is built",
       "Inventory: L0 L0\n",
       fanOut(10, 10),
       {"[Record 0] Too many things: cannot put L0 into ROOM, a zone places at most 20000",
        "[Record 0] Too many things: cannot put L0 into ROOM, a zone places at most 20000"},
       0},
      {"the first copy fits, the second would pass the limit",
       "Inventory: L0 L0\n",
       fanOut(5, 10),
       {"[Record 0] Too many things: cannot put L0 into ROOM, a zone places at most 20000"},
       11111},
      {"exactly the limit", "Inventory: L0 L0 L0 L0\n", fanOut(2, 4999), {}, 20000},
      {"the limit counts copies placed by Location too",
       "Inventory: L0 L0 L0 L0\n",
       fanOut(2, 4999) + "Ref: PEBBLE\nName: a pebble\nLocation: ROOM\n%%\n",
       {"[Record 3] Too many things: cannot put PEBBLE into ROOM, a zone places at most 20000"},
       20000},
      {"sixteen levels", "Inventory: L0\n", fanOut(16, 1), {}, 16},
      {"seventeen levels",
       "Inventory: L0 L1\n",
       fanOut(17, 1),
       {"[Record 0] Nesting too deep: cannot put L0 into ROOM, 17 levels (at most 16)"},
       16},
      {"seventeen levels by Location",
       "",
       "Ref: TOP\nName: top\nInventory: L0\nLocation: ROOM\n%%\n" + fanOut(16, 1),
       {"[Record 1] Nesting too deep: cannot put TOP into ROOM, 17 levels (at most 16)"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneFile("z.zam", "Zone: Z\nRef: Z\n%%\nRef: room\nExits:\n" + c.room + "%%\n" + c.records);
    // A zone of another file is not held back by this one's limit.
    ZoneFile("other.zam", "Zone: O\nRef: O\n%%\nRef: R\nExits:\nInventory: B\n%%\nRef: B\nName: b\n%%\n");
    EXPECT_EQ(warnings(Load()), c.want);
    EXPECT_EQ(CountThings(Location("Z", "ROOM")) - 1, c.things);
    EXPECT_THAT(ContentNames(Location("O", "R")), ElementsAre("b"));
    EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());  // every template freed
    TearDown();
    SetUp();
  }
}

// Records R0 to R<n-1> as "R<k> holds R<k-1>" and "R0 holds R<n-1>", read in
// that order: each placement hangs a longer chain below the next record, and
// the last would close the ring. What is left is a chain from R<n-2> down to
// R<n-1>, in which R<k> is k + 2 levels deep.
std::string ring(int n) {
  const auto ref = [](int k) {
    std::string digits = std::to_string(k);
    return "R" + std::string(5 - digits.size(), '0') + digits;
  };
  std::string out;
  for (int k = 0; k < n; ++k) {
    out += "Ref: " + ref(k) + "\nName: ring " + std::to_string(k) + "\nInventory: " + ref(k == 0 ? n - 1 : k - 1) +
           "\n%%\n";
  }
  return out;
}

// Chains and loops as long as a file allows load in one pass: the checks do
// not walk the containment once for every placement, and nothing recurses
// down a chain (a stack would not hold it).
TEST_F(Assemble, LongChainsAndLoopsOfTemplates) {
  ZoneFile("chain.zam", "Zone: C\nRef: C\n%%\nRef: room\nExits:\nInventory: L0 L19984\n%%\n" + fanOut(20000, 1));
  ZoneFile("ring.zam", "Zone: R\nRef: R\n%%\nRef: room\nExits:\nInventory: R00014 R19998\n%%\n" + ring(20000));
  EXPECT_THAT(warnings(Load()),
              ElementsAre("[Record 0] Nesting too deep: cannot put L0 into ROOM, 20000 levels (at most 16)",
                          "Recursive Inventory reference: cannot put R19998 into R19999",
                          "[Record 0] Nesting too deep: cannot put R19998 into ROOM, 20000 levels (at most 16)"));
  // The ends of the chains are shallow enough to place.
  EXPECT_EQ(CountThings(Location("C", "ROOM")), 1u + 16);
  EXPECT_EQ(CountThings(Location("R", "ROOM")), 1u + 16);
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());
}

}  // namespace
}  // namespace zonestest
