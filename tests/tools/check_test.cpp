/*
 * Tests the zone checker end to end: check writes zone files to a temporary folder, loads them as
 * a World and returns the findings as text lines. zone builds a two-room world that gives no
 * findings, and the cases alter or extend it or bring their own text, so that the lines they
 * expect come from what they changed. The remaining tests cover the record a loader message is
 * tied to, the text and JSON forms of a finding, and the errors of ZoneFiles.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "tools/check/check.hpp"
#include "tools/world/world.hpp"

namespace toolstest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Returns the findings in the order Check gives them. The data directory must stay until World has
// read the files; it goes when the function returns, by which time the lines are strings of their
// own.
std::vector<std::string> check(const std::map<std::string, std::string>& files) {
  // Runs again for each case in one process, so it must bear being repeated.
  tools::check::InitCommands();
  const DataDir dir(files);
  // ZoneFiles gets the data directory, not the zones folder inside it where DataDir puts the
  // files.
  const auto found = tools::world::ZoneFiles({dir.Path().string()});
  EXPECT_EQ(found.error, "");
  const tools::world::World world(found.paths);
  std::vector<std::string> lines;
  for (const auto& f : tools::check::Check(world)) lines.push_back(tools::check::Text(f));
  return lines;
}

// A clean zone: two rooms joined both ways, the first a start, and whatever the
// case adds after them (record 2 onwards).
std::string zone(const std::string& a, const std::string& b, const std::string& more = "") {
  // Both a and b must end with a line feed: with the one added here it makes the blank line
  // between a record's fields and its description. The header before the first %% has no number,
  // so A is record 0, B is 1 and the first record in more is 2, which is where t.zam:2 in the
  // expected lines comes from.
  return "Zone: Test\nRef: T\n%%\nRef: A\nName: Room A\nStart:\n" + a + "\nA room.\n%%\nRef: B\nName: Room B\n" + b +
         "\nB room.\n%%\n" + more;
}
// East from A and west from B are opposites, so the pair raises neither the one-way warning nor
// the one about coming back another way.
const std::string kA = "Exits: E>B\n";
const std::string kB = "Exits: W>A\n";

TEST(Check, CleanWorldHasNoFindings) { EXPECT_THAT(check({{"t.zam", zone(kA, kB)}}), IsEmpty()); }

// A single mistake can have several effects. Exit instead of Exits leaves B without exits, so that
// row expects the way from A to be one-way and B to have no exits, besides the misspelt field
// itself.
TEST(Check, OneFindingEach) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    // The whole output in order, so a finding too many fails as well as one missing. In these rows
    // file-wide findings come before those of records, records go in rising order, and world comes
    // last.
    std::vector<std::string> want;
  };
  // Left without the closing %% so that a row can add Reset or Cleanup before it. Without
  // Narrative the ball counts as portable.
  const std::string ball = "Ref: BALL\nName: a ball\nAlias: BALL\nLocation: A\n";
  // Some fields are there to keep other findings away: in the row for no exits, Start: makes C
  // reachable, so only its lack of exits is left. In the colon row, the text is cut at the colon
  // after GET, and both halves are reported because neither has a separator of its own. The
  // description row expects "leads down" to be matched, but not the cat that lies down.
  const Case cases[] = {
      {"exit to nowhere",
       {{"t.zam", zone("Exits: E>B N>NOWHERE\n", kB)}},
       {"t.zam:0: error: Location A: cannot link north exit to missing ref NOWHERE"}},
      {"zone link to nowhere",
       {{"t.zam", zone(kA + "Zonelinks: S>ELSEWHERE/ROOM\n", kB)}},
       {"t.zam:0: error: Cannot zonelink T A (S), destination not found: ELSEWHERE:ROOM "}},
      {"door without another side",
       {{"t.zam", zone(kA, kB, "Ref: GATE\nName: a gate\nAlias: GATE\nNarrative:\nDoor: EXIT=S\nLocation: A\n%%\n")}},
       {"t.zam:0: error: There is no exit \"south\" for Door \"a gate\" to block, cannot add other side"}},
      {"no start",
       {{"t.zam", "Zone: Test\nRef: T\n%%\nRef: A\nName: Room A\nExits: E>B\n%%\nRef: B\nName: Room B\nExits: W>A\n"}},
       {"world: error: no location has Start: players cannot enter the world"}},
      {"record without a reference",
       {{"t.zam", zone(kA, kB, "Name: nothing\n%%\n")}},
       {"t.zam:2: error: [Record 2]: Not added to zone, no reference found"}},
      {"exit words the loader skips",
       {{"t.zam", zone("Exits: E>B NHALL W>\nZonelinks: S>ELSEWHERE\n", kB)}},
       {"t.zam:0: warning: exit \"NHALL\" is skipped: it needs a direction, a separator and a location",
        "t.zam:0: warning: exit \"W\" is skipped: it needs a direction, a separator and a location",
        "t.zam:0: warning: zone link \"S\" is skipped: it needs a direction, a separator and a location in another "
        "zone"}},
      {"a thing's Inventory naming a location",
       {{"t.zam", zone(kA, kB, "Ref: BOX\nName: a box\nNarrative:\nLocation: A\nInventory: B\n%%\n")}},
       {"t.zam:2: warning: Inventory names the location B, which nothing can hold"}},
      {"unknown field",
       {{"t.zam", zone(kA + "Colour: red\n", kB)}},
       {"t.zam:0: warning: [Record: 0] Unknown attribute: COLOUR"}},
      {"Exit for Exits",
       {{"t.zam", zone(kA, "Exit: W>A\n")}},
       {"t.zam:0: warning: exit east to B is one-way: no exit of B leads back",
        "t.zam:1: warning: location B has no exits", "t.zam:1: warning: field Exit is never linked: write Exits"}},
      {"Inv for Inventory",
       {{"t.zam", zone(kA + "Inv: BALL\n", kB, "Ref: BALL\nName: a ball\nReset: AFTER=1M\nCleanup: AFTER=1M\n%%\n")}},
       {"t.zam:0: warning: field Inv places nothing: write Inventory",
        "t.zam:2: warning: thing BALL is placed nowhere: no Inventory names it, no Location"}},
      {"unreachable",
       {{"t.zam", zone(kA, kB, "Ref: C\nName: Room C\nExits: W>A\n%%\n")}},
       {"t.zam:2: warning: location C cannot be reached from any start",
        "t.zam:2: warning: exit west to A is one-way: no exit of A leads back"}},
      {"way back not opposite",
       {{"t.zam", zone(kA, "Exits: N>A\n")}},
       {"t.zam:0: warning: exit east to B comes back north, not west",
        "t.zam:1: warning: exit north to A comes back east, not south"}},
      {"no exits",
       {{"t.zam", zone(kA, kB, "Ref: C\nName: Room C\nStart:\nExits:\n%%\n")}},
       {"t.zam:2: warning: location C has no exits"}},
      {"portable without Reset or Cleanup",
       {{"t.zam", zone(kA, kB, ball + "%%\n")}},
       {"t.zam:2: warning: portable thing BALL has no Reset or Cleanup: once carried off it never comes home"}},
      {"portable without Reset",
       {{"t.zam", zone(kA, kB, ball + "Cleanup: AFTER=1M\n%%\n")}},
       {"t.zam:2: warning: portable thing BALL has no Reset: once junked or cleaned up it is gone for good"}},
      {"portable without Cleanup",
       {{"t.zam", zone(kA, kB, ball + "Reset: AFTER=1M\n%%\n")}},
       {"t.zam:2: warning: portable thing BALL has no Cleanup: dropped away from home, it stays there"}},
      {"description names a way that is not there",
       {{"t.zam",
         "Zone: Test\nRef: T\n%%\nRef: A\nName: Room A\nStart:\nExits: E>B\n\nA path leads north, the "
         "hall lies to the east, a ladder leads down and a cat lies down.\n%%\nRef: B\nName: Room B\n" +
             kB}},
       {"t.zam:0: warning: description says \"leads north\" but there is no exit north",
        "t.zam:0: warning: description says \"leads down\" but there is no exit down"}},
      {"veto for a verb no command has",
       {{"t.zam", zone(kA, kB,
                       "Ref: ROCK\nName: a rock\nAlias: ROCK\nNarrative:\nLocation: A\n"
                       "Vetoes: GET = Too heavy. : FLY = Rocks do not fly.\n%%\n")}},
       {"t.zam:2: warning: veto for FLY: no command has that verb"}},
      {"veto item lost to a colon",
       {{"t.zam", zone(kA, kB,
                       "Ref: ROCK\nName: a rock\nAlias: ROCK\nNarrative:\nLocation: A\n"
                       "Vetoes: GET: It is far too heavy\n%%\n")}},
       {"t.zam:2: warning: veto \"GET\" is dropped: it needs a command, a separator other than a colon, and a message",
        "t.zam:2: warning: veto \"It is far too heavy\" is dropped: it needs a command, a separator other than a "
        "colon, "
        "and a message"}},
      {"vetoes no one asks",
       {{"t.zam", zone(kA + "Vetoes: EXAMINE = Look at the things instead.\n", kB,
                       "Ref: ROCK\nName: a rock\nAlias: ROCK\nNarrative:\nLocation: A\n"
                       "Vetoes: GET = Too heavy. : JUNK = It stays.\n%%\n"
                       "Ref: NOTE\nName: a note\nLocation: A\nReset: AFTER=1M\nCleanup: AFTER=1M\n"
                       "Vetoes: READ = Illegible. : N = Not with the note.\n%%\n")}},
       {"t.zam:0: warning: veto for EXAMINE is never asked: a location is asked about GET and DROP only",
        "t.zam:2: warning: veto for JUNK is never asked: a narrative is never carried or junked",
        "t.zam:3: warning: veto for READ is never asked: that command asks no vetoes",
        "t.zam:3: warning: veto for N is never asked: walking asks only narratives"}},
      {"door that is not a narrative",
       {{"t.zam", zone(kA, kB, "Ref: GATE\nName: a gate\nAlias: GATE\nDoor: EXIT=E\nLocation: A\n%%\n")}},
       {"t.zam:2: warning: door GATE is not a Narrative, so it blocks no one"}},
      {"zone without a location",
       {{"t.zam", zone(kA, kB)}, {"u.zam", "Zone: Things\nRef: U\n%%\nRef: BALL\nName: a ball\n%%\n"}},
       {"u.zam: error: zone U has no location, so the world leaves it out",
        "u.zam:0: warning: thing BALL is placed nowhere: no Inventory names it, no Location"}},
      {"zone replaced by a later file",
       {{"t.zam", zone(kA, kB)}, {"s.zam", "Zone: Shadowed\nRef: T\n%%\nRef: X\nName: X\nExits:\nStart:\n%%\n"}},
       {"s.zam: error: zone T is replaced by t.zam, which has the same Ref"}},
      {"no zone at all",
       {{"t.zam", "Zone: Test\nRef: T\n%%\n"}},
       {"t.zam: error: Ignoring empty zone: t.zam", "world: error: no zone file yields a zone: the world is the void"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(check(c.files), ElementsAreArray(c.want));
  }
}

// The value is quoted in upper case and falls back to 0s, yet the ball still counts as having a
// Reset, since no warning about a missing one follows.
TEST(Check, DecoderWarningsAreAttributedToTheirRecord) {
  EXPECT_THAT(
      check({{"t.zam",
              zone(kA, kB, "Ref: BALL\nName: a ball\nLocation: A\nReset: AFTER=soon\nCleanup: AFTER=1M\n%%\n")}}),
      ElementsAre("t.zam:2: error: Duration field has invalid value \"SOON\", using default: 0s"));
}

TEST(Check, TextAndJsonForms) {
  using tools::check::Finding;
  using tools::check::Level;
  // Record -1 means that the finding concerns no single record, and an empty file name that it
  // concerns the whole world. Text leaves the number out and writes world; JSON has null in those
  // places.
  const Finding record{"t.zam", 3, Level::kWarning, "say \"hi\""};
  const Finding file{"t.zam", -1, Level::kError, "empty"};
  const Finding world{"", -1, Level::kError, "no start"};
  EXPECT_EQ(tools::check::Text(record), "t.zam:3: warning: say \"hi\"");
  EXPECT_EQ(tools::check::Text(file), "t.zam: error: empty");
  EXPECT_EQ(tools::check::Text(world), "world: error: no start");
  EXPECT_EQ(tools::check::Json(record), R"({"file":"t.zam","record":3,"level":"warning","message":"say \"hi\""})");
  EXPECT_EQ(tools::check::Json(file), R"({"file":"t.zam","record":null,"level":"error","message":"empty"})");
  EXPECT_EQ(tools::check::Json(world), R"({"file":null,"record":null,"level":"error","message":"no start"})");
  // Bytes that are not UTF-8 still give valid JSON.
  const auto parsed =
      nlohmann::json::parse(tools::check::Json({"t.zam", 0, Level::kWarning, "caf\xe9"}), nullptr, false);
  // With exceptions turned off, parse returns a discarded value for bad JSON. The lone e9 byte is
  // not UTF-8, so copying it straight into the output would fail here.
  EXPECT_FALSE(parsed.is_discarded());
}

TEST(Check, ArgumentsThatNameNoWorld) {
  // The directory and its zones folder exist but hold no file, which is told apart from a path
  // that cannot be read. Both come back as error text.
  const DataDir empty({});
  EXPECT_THAT(tools::world::ZoneFiles({empty.Path().string()}).error, ::testing::HasSubstr("no zone files (*.zam) in"));
  EXPECT_THAT(tools::world::ZoneFiles({(empty.Path() / "missing.zam").string()}).error,
              ::testing::StartsWith("cannot read "));
}

}  // namespace
}  // namespace toolstest
