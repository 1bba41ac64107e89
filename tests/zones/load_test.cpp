/*
 * Pins down what loading does to the world and to the log: which files are picked and in what
 * order, how references are defaulted, upper-cased and replaced, and what remains when nothing
 * usable is found. The loading tests write zone files, call the fixture's Load and check the
 * returned lines together with the global zone map. Comparing the thing count with its value
 * before loading shows whether templates and replaced things were freed. Loops that load once per
 * case call TearDown and SetUp themselves, so that no case sees the files or zones of the one
 * before.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "fixture.hpp"
#include "zones/internal/zone.hpp"

namespace zonestest {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using zones::internal::LoadedZones;

// A zone with one location, under the given reference.
std::string oneRoom(std::string_view ref, std::string_view room = "Room") {
  // The Exits field, though empty, makes the record a location; a zone whose records all lack it
  // is not stored.
  return "Zone: Zone " + std::string(ref) + "\nRef: " + std::string(ref) + "\n%%\nRef: R\nName: " + std::string(room) +
         "\nExits:\n%%\n";
}

// Keeps the map's own order, which the ElementsAre checks below rely on; it is not the order of
// loading.
std::vector<std::string> keys() {
  std::vector<std::string> refs;
  for (const auto& [ref, zone] : LoadedZones()) refs.push_back(ref);
  return refs;
}

// A star stands for any run of characters, even none, but does not cross a slash. The rest must
// match exactly, case included, and the pattern has to cover the whole name, so "a.zam.bak" fails.
TEST(MatchPattern, Cases) {
  struct Case {
    std::string_view pattern, name;
    bool want;
  };
  const Case cases[] = {
      {"*.zam", "a.zam", true},      {"*.zam", ".zam", true},  {"*.zam", "a.b.zam", true}, {"*.zam", "a.ZAM", false},
      {"*.zam", "a.zam.bak", false}, {"*.zam", "azam", false}, {"*.zam", "a.za", false},   {"*.zam", "", false},
      {"*.zam", "sub/a.zam", false}, {"*", "", true},          {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYbZ", false},
      {"**.zam", "x.zam", true},     {"zam", "zam", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + std::string(c.name));
    EXPECT_EQ(zones::internal::MatchPattern(c.pattern, c.name), c.want);
  }
}

using Loading = ZonesTest;

// The hall's Inventory names the lamp, whose template waits in the zone's store until it is copied
// into the hall. The store is then closed down, which leaves the hall, the tower and one lamp: 3
// things.
TEST_F(Loading, OneZoneLogsEveryStageInOrder) {
  ZoneFile("castle.zam",
           "Zone: The Castle\nRef: castle\n%%\n"
           "Ref: hall\nName: Hall\nExits: n:tower\nInventory: lamp\n%%\n"
           "Ref: tower\nName: Tower\nExits: s:hall\n%%\n"
           "Ref: lamp\nName: a lamp\nAlias: LAMP\n%%\n");
  // ElementsAre demands exactly these lines in this order, so a new, dropped or moved log line in
  // the loader fails here.
  EXPECT_THAT(Load(), ElementsAre("Loading zones", "Searching for zones matching: " + (dir_ / "zones/*.zam").string(),
                                  "Loading castle.zam: The Castle (CASTLE)", "  Linking temporary store inventories",
                                  "  Linking temporary store locations", "  Checking exits", "  Linking exits",
                                  "  Copying (Inventory)", "  Copying (Location)", "  Closing down temporary store",
                                  "Loaded castle.zam: The Castle (CASTLE)", "  Linking zones", "  Detagging locations",
                                  "  Checking other side", "Finished loading 1 zones."));
  // The file says "castle"; references are stored in upper case, and lookups must use that form.
  EXPECT_THAT(keys(), ElementsAre("CASTLE"));
  const auto& zone = Zone("CASTLE");
  EXPECT_EQ(zone.name, "The Castle");
  EXPECT_TRUE(zone.store.empty());
  ASSERT_EQ(zone.locations.size(), 2u);
  for (const auto& [ref, l] : zone.locations) EXPECT_TRUE(l.record.empty()) << ref;  // detagged
  EXPECT_THAT(ContentNames(Location("CASTLE", "HALL")), ElementsAre("a lamp"));
  EXPECT_EQ(WorldThings(), 3u);
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, 3u);  // the template is freed
}

TEST_F(Loading, WithoutZonesTheWorldIsTheVoid) {
  struct Case {
    std::string name;
    std::vector<std::string> files;  // created in the zones folder; empty: no folder
  };
  // The second case holds near misses only: wrong case, a further suffix, no dot, a longer
  // extension.
  const Case cases[] = {
      {"no zones folder", {}},
      {"no matching file", {"a.ZAM", "b.zam.bak", "zam", "c.zamx"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& f : c.files) ZoneFile(f, oneRoom("X"));
    // The operator must not miss an empty world.
    const std::string folder = (dir_ / "zones").string();
    // A missing folder and a folder without matching files get different warnings, and both end in
    // the void.
    const std::string warning = c.files.empty() ? "Warning: the zone folder " + folder +
                                                      " cannot be read: No such file or directory; the world is only "
                                                      "the void"
                                                : "Warning: no zone file in " + folder + "; the world is only the void";
    const auto before = attr::ThingCount();
    EXPECT_THAT(Load(), ElementsAre("Loading zones", "Searching for zones matching: " + (dir_ / "zones/*.zam").string(),
                                    warning, "  Linking zones", "  Detagging locations", "  Checking other side",
                                    "Finished loading 1 zones."));
    ASSERT_THAT(keys(), ElementsAre("VOID"));
    const auto& zone = Zone("VOID");
    // The map key and the zone's own reference differ here: the void is stored under VOID, while
    // its ref field keeps the default ZONE_0.
    EXPECT_EQ(zone.ref, "ZONE_0");
    EXPECT_EQ(zone.name, "Unknown");
    ASSERT_EQ(zone.locations.size(), 1u);
    EXPECT_EQ(zone.locations.begin()->first, "VOID");
    EXPECT_TRUE(zone.locations.begin()->second.record.empty());

    const auto place = Location("VOID", "VOID");
    const auto attrs = place->Attrs();
    // The order of the attributes is checked as well as their number. None of the four is an
    // Exits, so FindExits below must return an object that reports Found() as false.
    ASSERT_EQ(attrs.size(), 4u);
    EXPECT_TRUE(std::dynamic_pointer_cast<has::Start>(attrs[0]));
    EXPECT_EQ(attrs[1], attr::FindName(place));
    EXPECT_EQ(attr::FindName(place)->NameText(""), "The Void");
    const auto descriptions = attr::FindAllDescription(place);
    ASSERT_EQ(descriptions.size(), 1u);
    EXPECT_EQ(attrs[2], descriptions[0]);
    EXPECT_EQ(descriptions[0]->DescriptionText(),
              "You are in a dark void. Around you nothing. No stars, no light, no heat and no sound.");
    EXPECT_EQ(attrs[3], attr::FindInventory(place));
    EXPECT_FALSE(attr::FindExits(place)->Found());

    const auto inv = attr::FindInventory(place);
    EXPECT_TRUE(inv->Contents().empty());
    ASSERT_EQ(inv->Narratives().size(), 1u);
    const auto narrative = inv->Narratives()[0];
    EXPECT_EQ(inv->Search("VOID"), narrative);
    const auto nattrs = narrative->Attrs();
    // Only the first four positions are fixed; further attributes may follow them.
    ASSERT_GE(nattrs.size(), 4u);
    EXPECT_EQ(nattrs[0], attr::FindNarrative(narrative));
    EXPECT_EQ(nattrs[1], attr::FindName(narrative));
    EXPECT_EQ(nattrs[2], attr::FindAlias(narrative));
    EXPECT_EQ(nattrs[3], attr::FindVetoes(narrative));
    EXPECT_EQ(NameOf(narrative), "the void");
    EXPECT_TRUE(attr::FindAlias(narrative)->HasAlias("VOID"));
    const auto veto = attr::FindVetoes(narrative)->Check({"EXAMINE"});
    ASSERT_TRUE(veto);
    EXPECT_EQ(veto->Message(), "You try to examine the void but there is nothing to examine.");
    // One for the place and one for the narrative in it.
    EXPECT_EQ(attr::ThingCount() - before, 2u);

    // Gives the next case a new directory and an empty zone map. After the last case this leaves a
    // fresh setup for the framework's own TearDown to clear.
    TearDown();
    SetUp();
  }
}

// Byte order puts capitals before the underscore and the underscore before small letters, hence C,
// _, a, b. The last two files do not match the pattern and must not show up at all.
TEST_F(Loading, FilesLoadInByteOrderOfTheirNames) {
  struct File {
    std::string_view name, ref;
  };
  const File files[] = {{"b.zam", "b"}, {"a.zam", "a"}, {"C.zam", "C"},
                        {"_.zam", "U"}, {"x.ZAM", "X"}, {"a.zam~", "T"}};
  for (const auto& f : files) ZoneFile(f.name, oneRoom(f.ref));
  std::vector<std::string> loading;
  for (const auto& line : Load()) {
    // The opening line shares the prefix but names no file.
    if (line.starts_with("Loading ") && line != "Loading zones") loading.push_back(line);
  }
  EXPECT_THAT(loading, ElementsAre("Loading C.zam: Zone C (C)", "Loading _.zam: Zone U (U)",
                                   "Loading a.zam: Zone a (A)", "Loading b.zam: Zone b (B)"));
  // Sorted by reference rather than by file name: U comes from "_.zam", which loaded second.
  EXPECT_THAT(keys(), ElementsAre("A", "B", "C", "U"));
}

TEST_F(Loading, EmptyFilesAndFilesThatCannotBeReadAreLeftOut) {
  ZoneFile("1-empty.zam", "");
  ZoneFile("2-comments.zam", "// nothing here\n%%\n%%\n");
  ZoneFile("3-header.zam", "Zone: Only a header\nRef: H\n%%\n");
  // A folder whose name matches the pattern is reported as an empty zone, not as an error.
  fs::create_directories(dir_ / "zones" / "4-folder.zam");
  // The target is never created, so the link is listed in the folder but cannot be opened.
  fs::create_symlink(dir_ / "nowhere.zam", dir_ / "zones" / "5-broken.zam");
  const auto lines = Load();
  EXPECT_THAT(lines, ::testing::IsSupersetOf({"Ignoring empty zone: 1-empty.zam", "Ignoring empty zone: 2-comments.zam",
                                              "Ignoring empty zone: 3-header.zam", "Ignoring empty zone: 4-folder.zam",
                                              "Error loading 5-broken.zam: No such file or directory"}));
  // Two opening lines, one for each of the five entries, three linking stages and the final count
  // make 11. No warning about an empty world is among them, since matching files were found.
  EXPECT_EQ(lines.size(), 11u) << ::testing::PrintToString(lines);
  EXPECT_THAT(keys(), ElementsAre("VOID"));
}

// Neither record has an Exits field, so both go to the store and the zone has no location to keep.
TEST_F(Loading, AZoneWithoutLocationIsAssembledButNotStored) {
  ZoneFile("objects.zam", "Zone: Things\nRef: THINGS\n%%\nRef: box\nInventory: coin\n%%\nRef: coin\n%%\n");
  const auto lines = Load();
  EXPECT_NE(IndexOf(lines, "  Closing down temporary store"), -1);
  // Nothing may be logged between the two lines. Were both missing, the sides would be 0 and -1,
  // so the check cannot pass by accident.
  EXPECT_EQ(IndexOf(lines, "Loaded objects.zam: Things (THINGS)") + 1, IndexOf(lines, "  Linking zones"));
  EXPECT_THAT(keys(), ElementsAre("VOID"));
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, 2u);  // the void's two things; templates freed
}

// The number is the count of zones stored so far. After a.zam that is 1, so b.zam is called
// ZONE_1; it is not stored, the count stays at 1, and c.zam gets ZONE_1 again.
TEST_F(Loading, DefaultReferencesCountTheStoredZones) {
  ZoneFile("a.zam", "Ref: R\nExits:\n%%\n");
  ZoneFile("b.zam", "Ref: coin\n%%\n");  // not stored: uses up no number
  ZoneFile("c.zam", "Zone: Named\n%%\nRef: R\nExits:\n%%\n");
  const auto lines = Load();
  EXPECT_NE(IndexOf(lines, "Loading a.zam: Unknown (ZONE_0)"), -1);
  EXPECT_NE(IndexOf(lines, "Loading b.zam: Unknown (ZONE_1)"), -1);
  EXPECT_NE(IndexOf(lines, "Loading c.zam: Named (ZONE_1)"), -1);
  EXPECT_THAT(keys(), ElementsAre("ZONE_0", "ZONE_1"));
  EXPECT_EQ(Zone("ZONE_1").name, "Named");
}

// "same" and "SAME" become one key, and a.zam loads first, so its room and coin are the ones that
// must go.
TEST_F(Loading, ALaterZoneWithTheSameReferenceReplacesTheEarlier) {
  ZoneFile("a.zam", oneRoom("same", "First") + "Ref: coin\nLocation: R\n%%\n");
  ZoneFile("b.zam", oneRoom("SAME", "Second"));
  const auto lines = Load();
  EXPECT_EQ(IndexOf(lines, "Finished loading 1 zones."), static_cast<int>(lines.size()) - 1);
  EXPECT_THAT(keys(), ElementsAre("SAME"));
  EXPECT_EQ(NameOf(Location("SAME", "R")), "Second");
  // The replaced zone's location and its coin no longer count as things.
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());
}

TEST_F(Loading, RecordsAreNumberedFromZeroAfterTheHeader) {
  struct Case {
    std::string name, text;
    std::vector<std::string> want;
  };
  // The header takes no number, so the record without a reference is 0 in both cases and R is 1.
  // The second text has no blank line at its end and so yields no record 2.
  const Case cases[] = {
      {"with a header",
       "Zone: Z\n%%\nName: no ref\n%%\nRef: R\nExits:\nGender: none\n%%\n\n",
       {"[Record 0]: Not added to zone, no reference found", "[Record: 1] Unknown attribute: GENDER",
        // The blank line after the last separator is a record of its own.
        "[Record 2]: Not added to zone, no reference found"}},
      {"without a header",
       "Name: no ref\n%%\nRef: R\nExits:\nGender: none\n%%\n",
       {"[Record 0]: Not added to zone, no reference found", "[Record: 1] Unknown attribute: GENDER"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneFile("z.zam", c.text);
    std::vector<std::string> records;
    for (const auto& line : Load()) {
      // The prefix stops before the colon because the log spells it both ways, "[Record 0]" and
      // "[Record: 1]".
      if (line.starts_with("[Record")) records.push_back(line);
    }
    EXPECT_EQ(records, c.want);
    TearDown();
    SetUp();
  }
}

// The records are numbered 0 to 4. HALL at 1 replaces the location from 0, and Coin at 3 replaces
// the coin from 2. The token at 4 has no Exits, so it goes to the store and clashes with neither
// hall.
TEST_F(Loading, DuplicateReferencesDifferingInCaseReplaceTheEarlierThing) {
  ZoneFile("z.zam",
           "Zone: Z\nRef: Z\n%%\n"
           "Ref: hall\nName: first hall\nExits:\n%%\n"
           "Ref: HALL\nName: second hall\nExits:\n%%\n"
           "Ref: coin\nName: first coin\nLocation: hall\n%%\n"
           "Ref: Coin\nName: second coin\nLocation: HALL\n%%\n"
           // A location and a store thing may share a reference.
           "Ref: Hall\nName: hall token\nLocation: hall\n%%\n");
  const auto lines = Load();
  EXPECT_NE(IndexOf(lines, "[Record 1] Warning: overwriting duplicate location reference HALL"), -1);
  EXPECT_NE(IndexOf(lines, "[Record 3] Warning: overwriting duplicate reference reference COIN"), -1);
  int warnings = 0;
  for (const auto& line : lines) warnings += line.find("Warning") != std::string::npos;
  // Exactly two, which proves that the token's reference raised no warning.
  EXPECT_EQ(warnings, 2);
  const auto hall = Location("Z", "HALL");
  EXPECT_EQ(NameOf(hall), "second hall");
  // Every Location field, whatever its case, leads to the surviving hall. The order of its
  // contents is left open.
  EXPECT_THAT(ContentNames(hall), ::testing::UnorderedElementsAre("second coin", "hall token"));
  // Holds only if the first hall and the first coin were freed, as neither can be reached from a
  // loaded zone.
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());
}

}  // namespace
}  // namespace zonestest
