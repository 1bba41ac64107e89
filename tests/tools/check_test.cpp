/*
 * Runs the zone checker on small worlds written out for each case and compares its findings, as
 * text lines, with the exact list expected. The check helper does the whole trip: files into a
 * directory, the directory to a list of zone paths, the paths to findings, the findings to text.
 * The zone helper supplies a sound two-room world that a case then spoils in one place, so the
 * expected line numbers depend on its layout. The remaining tests look at the parts: field
 * suggestions, the two output forms, and the errors for paths that hold no world.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "tools/check/fields.hpp"
#include "tools/check/finding.hpp"
#include "tools/check/zones.hpp"
#include "tools/world/world.hpp"

namespace toolstest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Keys are file names and values are file contents. The map sorts by name, so the order in which a
// case lists its files has no effect. InitCommands comes before the checking because some findings
// depend on the commands, such as a veto for a verb that no command has.
std::vector<std::string> check(const std::map<std::string, std::string>& files) {
  tools::check::InitCommands();
  // The directory is a named local so that it outlives CheckZones, which is handed paths into it.
  const DataDir dir(files);
  const auto found = tools::world::ZoneFiles({dir.Path().string()});
  // ASSERT_EQ would not compile here: it leaves with a plain return, and this function returns a
  // value. After a failure the lines are still gathered and compared.
  EXPECT_EQ(found.error, "");
  std::vector<std::string> lines;
  for (const auto& f : tools::check::CheckZones(found.paths)) lines.push_back(tools::check::Text(f));
  return lines;
}

// A clean zone: two rooms joined both ways, the first a start, and whatever the
// case adds after them (record 2 onwards).
std::string zone(const std::string& a, const std::string& b, const std::string& more = "") {
  return "Zone: Test\nRef: T\n%%\nRef: A\nName: Room A\nStart:\n" + a + "\nA room.\n%%\nRef: B\nName: Room B\n" + b +
         "\nB room.\n%%\n" + more;
}
const std::string kA = "Exits: E>B\n";
const std::string kB = "Exits: W>A\n";

// The baseline for the table below: a finding here would turn up in nearly every case as well.
TEST(Check, CleanWorldHasNoFindings) { EXPECT_THAT(check({{"t.zam", zone(kA, kB)}}), IsEmpty()); }

TEST(Check, OneFindingEach) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    // The whole list is compared, in order, so an extra finding fails the case just as a missing
    // one does. Line numbers rise within each file, and findings about the world as a whole come
    // last.
    std::vector<std::string> want;
  };
  // Portable because it has no Narrative, and placed in A with an alias so that nothing else about
  // it is reported. It stops short of the closing "%%" so that a case can add Reset or Cleanup
  // first.
  const std::string ball = "Ref: BALL\nName: a ball\nAlias: BALL\nLocation: A\n";
  const Case cases[] = {
      {"exit to nowhere",
       {{"t.zam", zone("Exits: E>B N>NOWHERE\n", kB)}},
       {"t.zam:7: error: exit north leads to NOWHERE, which is no location in this zone"}},
      {"zone link to nowhere",
       {{"t.zam", zone(kA + "Zonelinks: S>ELSEWHERE/ROOM\n", kB)}},
       {"t.zam:8: error: zone link south leads to ELSEWHERE/ROOM, but no zone ELSEWHERE is loaded"}},
      {"door without another side",
       {{"t.zam", zone(kA, kB, "Ref: GATE\nName: a gate\nAlias: GATE\nNarrative:\nDoor: EXIT=S\nLocation: A\n%%\n")}},
       {"t.zam:21: error: door GATE in A blocks south, but A has no exit south: the door has no other side"}},
      {"no start",
       {{"t.zam", "Zone: Test\nRef: T\n%%\nRef: A\nName: Room A\nExits: E>B\n%%\nRef: B\nName: Room B\nExits: W>A\n"}},
       {"world: error: no location has Start: players cannot enter the world"}},
      {"record without a reference",
       {{"t.zam", zone(kA, kB, "Name: nothing\n%%\n")}},
       {"t.zam:17: error: record without Ref is not loaded"}},
      {"exit words the loader skips",
       {{"t.zam", zone("Exits: E>B NHALL W>\nZonelinks: S>ELSEWHERE\n", kB)}},
       {"t.zam:7: warning: exit \"NHALL\" is skipped: it needs a direction, a separator and a location",
        "t.zam:7: warning: exit \"W\" is skipped: it needs a direction, a separator and a location",
        "t.zam:8: warning: zone link \"S\" is skipped: it needs a direction, a separator and a location in another "
        "zone"}},
      {"a thing's Inventory naming a location",
       {{"t.zam", zone(kA, kB, "Ref: BOX\nName: a box\nAlias: BOX\nNarrative:\nLocation: A\nInventory: B\n%%\n")}},
       {"t.zam:22: warning: Inventory names the location B, which nothing can hold"}},
      {"unknown field",
       {{"t.zam", zone(kA + "Colour: red\n", kB)}},
       {"t.zam:8: warning: unknown field Colour is ignored"}},
      {"Exit for Exits",
       {{"t.zam", zone(kA, "Exit: W>A\n")}},
       {"t.zam:7: warning: exit east to B is one-way: no exit of B leads back",
        "t.zam:11: warning: location B has no exits", "t.zam:13: warning: field Exit is never linked: write Exits"}},
      {"Inv for Inventory",
       {{"t.zam", zone(kA + "Inv: BALL\n", kB, "Ref: BALL\nName: a ball\nReset: AFTER=1M\nCleanup: AFTER=1M\n%%\n")}},
       {"t.zam:8: warning: field Inv places nothing: write Inventory",
        "t.zam:18: warning: thing BALL is placed nowhere: no Inventory names it, no Location"}},
      {"unreachable",
       {{"t.zam", zone(kA, kB, "Ref: C\nName: Room C\nExits: W>A\n%%\n")}},
       {"t.zam:17: warning: location C cannot be reached from any start",
        "t.zam:19: warning: exit west to A is one-way: no exit of A leads back"}},
      {"way back not opposite",
       {{"t.zam", zone(kA, "Exits: N>A\n")}},
       {"t.zam:7: warning: exit east to B comes back north, not west",
        "t.zam:13: warning: exit north to A comes back east, not south"}},
      {"no exits",
       {{"t.zam", zone(kA, kB, "Ref: C\nName: Room C\nStart:\nExits:\n%%\n")}},
       {"t.zam:20: warning: location C has no exits"}},
      {"portable without Reset or Cleanup",
       {{"t.zam", zone(kA, kB, ball + "%%\n")}},
       {"t.zam:17: warning: portable thing BALL has no Reset or Cleanup: once carried off it never comes home"}},
      {"portable without Reset",
       {{"t.zam", zone(kA, kB, ball + "Cleanup: AFTER=1M\n%%\n")}},
       {"t.zam:17: warning: portable thing BALL has no Reset: once junked or cleaned up it is gone for good"}},
      {"portable without Cleanup",
       {{"t.zam", zone(kA, kB, ball + "Reset: AFTER=1M\n%%\n")}},
       {"t.zam:17: warning: portable thing BALL has no Cleanup: dropped away from home, it stays there"}},
      {"description names a way that is not there",
       {{"t.zam",
         "Zone: Test\nRef: T\n%%\nRef: A\nName: Room A\nStart:\nExits: E>B\n\nA path leads north, the "
         "hall lies to the east, a ladder leads down and a cat lies down.\n%%\nRef: B\nName: Room B\n" +
             kB}},
       {"t.zam:9: warning: description says \"leads north\" but there is no exit north",
        "t.zam:9: warning: description says \"leads down\" but there is no exit down"}},
      {"veto for a verb no command has",
       {{"t.zam", zone(kA, kB,
                       "Ref: ROCK\nName: a rock\nAlias: ROCK\nNarrative:\nLocation: A\n"
                       "Vetoes: GET = Too heavy. : FLY = Rocks do not fly.\n%%\n")}},
       {"t.zam:22: warning: veto for FLY: no command has that verb"}},
      {"veto item lost to a colon",
       {{"t.zam", zone(kA, kB,
                       "Ref: ROCK\nName: a rock\nAlias: ROCK\nNarrative:\nLocation: A\n"
                       "Vetoes: GET: It is far too heavy\n%%\n")}},
       {"t.zam:22: warning: veto \"GET\" is dropped: it needs a command, a separator other than a colon, and a message",
        "t.zam:22: warning: veto \"It is far too heavy\" is dropped: it needs a command, a separator other than a "
        "colon, "
        "and a message"}},
      {"vetoes no one asks",
       {{"t.zam", zone(kA + "Vetoes: EXAMINE = Look at the things instead.\n", kB,
                       "Ref: ROCK\nName: a rock\nAlias: ROCK\nNarrative:\nLocation: A\n"
                       "Vetoes: GET = Too heavy. : JUNK = It stays.\n%%\n"
                       "Ref: NOTE\nName: a note\nAlias: NOTE\nLocation: A\nReset: AFTER=1M\nCleanup: AFTER=1M\n"
                       "Vetoes: READ = Illegible. : N = Not with the note.\n%%\n")}},
       {"t.zam:8: warning: veto for EXAMINE is never asked: a location is asked about GET and DROP only",
        "t.zam:23: warning: veto for JUNK is never asked: a narrative is never carried or junked",
        "t.zam:31: warning: veto for READ is never asked: that command asks no vetoes",
        "t.zam:31: warning: veto for N is never asked: walking asks only narratives"}},
      {"door that is not a narrative",
       {{"t.zam", zone(kA, kB, "Ref: GATE\nName: a gate\nAlias: GATE\nDoor: EXIT=E\nLocation: A\n%%\n")}},
       {"t.zam:20: warning: door GATE is not a Narrative, so it blocks no one"}},
      {"zone without a location",
       {{"t.zam", zone(kA, kB)}, {"u.zam", "Zone: Things\nRef: U\n%%\nRef: BALL\nName: a ball\n%%\n"}},
       {"u.zam:1: error: zone U has no location, so the world leaves it out",
        "u.zam:4: warning: thing BALL is placed nowhere: no Inventory names it, no Location"}},
      {"zone replaced by a later file",
       {{"t.zam", zone(kA, kB)}, {"s.zam", "Zone: Shadowed\nRef: T\n%%\nRef: X\nName: X\nExits:\nStart:\n%%\n"}},
       {"s.zam:1: error: zone T is replaced by t.zam, which has the same Ref"}},
      {"thing without an alias, and aliases misspelt",
       {{"t.zam", zone(kA, kB,
                       "Ref: ROPE\nName: a rope\nAlais: ROPE\nLocation: A\nReset: AFTER=1M\nCleanup: AFTER=1M\n%%\n"
                       "Ref: SIGN\nName: a sign\nNarrative:\nAlias:\nLocation: A\nNote: written by Ann\n%%\n")}},
       {"t.zam:17: error: thing ROPE has no Alias: players cannot name it",
        "t.zam:19: error: unknown field Alais: did you mean Alias?",
        "t.zam:24: error: thing SIGN has no Alias: players cannot name it",
        "t.zam:29: warning: unknown field Note is ignored"}},
      {"a door whose other side stands where there is no exit",
       {{"t.zam", zone(kA, "Exits: N>A\n",
                       "Ref: GATE\nName: a gate\nAlias: GATE\nNarrative:\nDoor: EXIT=E\nLocation: A\n%%\n")}},
       {"t.zam:7: warning: exit east to B comes back north, not west",
        "t.zam:13: warning: exit north to A comes back east, not south",
        "t.zam:21: error: door GATE in A blocks east to B, but B has no exit west: its other side there blocks "
        "nothing"}},
      {"a reference defined twice",
       {{"t.zam", zone(kA, kB, "Ref: B\nName: Room B again\nExits: W>A\n%%\n")}},
       {"t.zam:17: error: location B is defined again: this record replaces the one at line 11"}},
      {"a container put inside itself",
       {{"t.zam", zone(kA + "Inventory: BAG\n", kB,
                       "Ref: BAG\nName: a bag\nAlias: BAG\nInventory: BOX\nReset: AFTER=1M\nCleanup: AFTER=1M\n%%\n"
                       "Ref: BOX\nName: a box\nAlias: BOX\nInventory: BAG\nNarrative:\n%%\n")}},
       {"t.zam:28: error: cannot put BAG into BOX: a thing would be inside itself"}},
      {"references to nothing in Inventory and Location, each told once",
       {{"t.zam", zone(kA + "Inventory: B GHOST\n", kB,
                       "Ref: BALL\nName: a ball\nAlias: BALL\nLocation: NOWHERE\nNarrative:\n%%\n")}},
       {"t.zam:8: error: Inventory names the location B: only things can be placed",
        "t.zam:8: error: Inventory names GHOST, which is nothing in this zone",
        "t.zam:21: error: Location names NOWHERE, which is nothing in this zone"}},
      {"exit and zone link words that name no direction",
       {{"t.zam", zone("Exits: E>B NORTHE>B\nZonelinks: SOTH>U/ROOM S>U/ROM\n", kB)},
        {"u.zam", "Zone: U\nRef: U\n%%\nRef: ROOM\nName: U room\nExits:\n%%\n"}},
       {"t.zam:7: error: Exits: NORTHE is not a direction, so the exit is skipped",
        "t.zam:8: error: Zonelinks: SOTH is not a direction, so the link is skipped",
        "t.zam:8: error: zone link south leads to U/ROM, but zone U has no location ROM",
        "u.zam:4: warning: location ROOM cannot be reached from any start",
        "u.zam:6: warning: location ROOM has no exits"}},
      {"a zone that places too much",
       {{"t.zam",
         zone(
             kA + "Inventory: BOX BOX\n", kB,
             "Ref: BOX\nName: a box\nAlias: BOX\nNarrative:\nInventory: " +
                 [] {
                   std::string many;
                   // With its 10000 pebbles each box makes 10001 things. The first box in A fits,
                   // and the second would bring the total to 20002, over the limit of 20000. The
                   // boxes themselves must count for this, as the pebbles alone come to exactly
                   // 20000.
                   for (int i = 0; i < 10000; ++i) many += " PEBBLE";
                   return many;
                 }() +
                 "\n%%\nRef: PEBBLE\nName: a pebble\nAlias: PEBBLE\nReset: AFTER=1M\nCleanup: AFTER=1M\n%%\n")}},
       {"t.zam:8: error: cannot put BOX into A: the zone would place more than 20000 things"}},
      {"containers nested too deep",
       {{"t.zam", zone(kA, kB,
                       [] {
                         std::string chain;
                         // Seventeen boxes, C0 to C16, one more than the 16 levels allowed, so
                         // this is the shortest chain that fails.
                         for (int i = 0; i < 17; ++i) {
                           // Only C0 has a Location; each later box is placed by the Inventory of
                           // the one before it, and C16 holds nothing, which ends the chain. The
                           // error therefore belongs to C0's Location, the fifth line of the
                           // record that starts at 17. Sharing the alias BOX does no harm, since
                           // the links go by Ref.
                           chain += "Ref: C" + std::to_string(i) + "\nName: a box\nAlias: BOX\nNarrative:\n" +
                                    (i == 0 ? "Location: A\n" : "") +
                                    (i < 16 ? "Inventory: C" + std::to_string(i + 1) + "\n" : "") + "%%\n";
                         }
                         return chain;
                       }())}},
       {"t.zam:21: error: cannot put C0 into A: one copy is 17 levels deep, and things nest at most 16"}},
      {"no zone at all",
       {{"t.zam", "Zone: Test\nRef: T\n%%\n"}},
       {"t.zam:1: error: zone T has no records besides its header, so the world leaves it out",
        "world: error: no zone file yields a zone: the world is the void"}},
  };
  for (const auto& c : cases) {
    // The table is long and its cases share one assertion, so the name in the trace is what tells
    // which world failed.
    SCOPED_TRACE(c.name);
    EXPECT_THAT(check(c.files), ElementsAreArray(c.want));
  }
}

// The names that get a suggestion are one slip away from a field: a letter missing (DOR), added
// (ALIASS) or changed (EXITZ), or two neighbours swapped (NAEM). VETO lacks two letters of Vetoes,
// and NOTE differs from Name in two, so both get none.
TEST(Fields, MisspeltFieldsAndTheirSuggestion) {
  struct Case {
    std::string_view name;
    // Empty when no field is close enough. The table above shows what hangs on it: Alais, which
    // has a suggestion, is an error, while Note, which has none, is only a warning.
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"ALAIS", "Alias"},        {"ALIASS", "Alias"},       {"NAEM", "Name"},
      {"INVENTRY", "Inventory"}, {"ZONELINK", "Zonelinks"}, {"DESCRIPTON", "Description"},
      {"ONACTON", "OnAction"},   {"RESTE", "Reset"},        {"DOR", "Door"},
      {"EXITZ", "Exits"},        {"VETO", std::nullopt},    {"NOTE", std::nullopt},
      {"COLOUR", std::nullopt},  {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tools::check::SimilarField(c.name), c.want);
  }
}

// The names suggested are names the loader knows.
TEST(Fields, EveryNameSuggestedIsAField) {
  // Collects the field names, each with an empty value, into the body of one record. Ref is passed
  // over because the record below already opens with its own.
  std::string fields;
  for (const auto name : tools::check::ThingFields()) {
    if (name != "Ref" && name != "Exits" && name != "Description") fields += std::string(name) + ":\n";
  }
  // Empty values may well bring other findings, so the lines are searched only for the complaint
  // about an unknown field instead of being expected to be absent.
  for (const auto& line : check({{"t.zam", zone(kA, kB, "Ref: X\n" + fields + "%%\n")}})) {
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("unknown field")));
  }
}

// The complaint comes from decoding a value, yet it must carry the file and line of the field: the
// record starts at 17, so Reset, its fifth line, is 21. The value is quoted in upper case, not as
// written. No warning about a missing Reset joins it, because the field is present even though its
// value is bad.
TEST(Check, DecoderWarningsAreAttributedToTheirRecord) {
  EXPECT_THAT(
      check({{"t.zam",
              zone(kA, kB,
                   "Ref: BALL\nName: a ball\nAlias: BALL\nLocation: A\nReset: AFTER=soon\nCleanup: AFTER=1M\n%%\n")}}),
      ElementsAre("t.zam:21: error: Duration field has invalid value \"SOON\", using default: 0s"));
}

TEST(Check, TextAndJsonForms) {
  using tools::check::Finding;
  using tools::check::Level;
  // The three shapes a finding can take: a line in a file, a file as a whole with line -1, and the
  // world with an empty file name as well. Text leaves out the absent line and writes "world" for
  // the absent file, while Json keeps both keys and sets them to null.
  const Finding record{"t.zam", 3, Level::kWarning, "say \"hi\""};
  const Finding file{"t.zam", -1, Level::kError, "empty"};
  const Finding world{"", -1, Level::kError, "no start"};
  EXPECT_EQ(tools::check::Text(record), "t.zam:3: warning: say \"hi\"");
  EXPECT_EQ(tools::check::Text(file), "t.zam: error: empty");
  EXPECT_EQ(tools::check::Text(world), "world: error: no start");
  // Compared as a string, so the order of the keys and the absence of spaces are part of what is
  // checked.
  EXPECT_EQ(tools::check::Json(record), R"({"file":"t.zam","line":3,"level":"warning","message":"say \"hi\""})");
  EXPECT_EQ(tools::check::Json(file), R"({"file":"t.zam","line":null,"level":"error","message":"empty"})");
  EXPECT_EQ(tools::check::Json(world), R"({"file":null,"line":null,"level":"error","message":"no start"})");
  // Bytes that are not UTF-8 still give valid JSON.
  const auto parsed =
      nlohmann::json::parse(tools::check::Json({"t.zam", 0, Level::kWarning, "caf\xe9"}), nullptr, false);
  // With exceptions turned off by the last argument, parse answers malformed input with a
  // discarded value, so this is the sign of failure to look for.
  EXPECT_FALSE(parsed.is_discarded());
}

// ZoneFiles reports both problems through its error field, and the wording tells them apart: a
// directory that exists but holds no zone file, and a file named directly that is not there.
TEST(Check, ArgumentsThatNameNoWorld) {
  const DataDir empty({});
  // Only the fixed part of the message is matched, because the directory's path is not known
  // beforehand.
  EXPECT_THAT(tools::world::ZoneFiles({empty.Path().string()}).error, ::testing::HasSubstr("no zone files (*.zam) in"));
  EXPECT_THAT(tools::world::ZoneFiles({(empty.Path() / "missing.zam").string()}).error,
              ::testing::StartsWith("cannot read "));
}

}  // namespace
}  // namespace toolstest
