/*
 * Checks the text form of a saved player: Encode writes a State as records closed by "%%", and
 * Decode reads it back or refuses it. A header record with the location comes first, then one
 * numbered record per thing, then a closing record with their count. Decode returns either a state
 * or an error with the record at fault, so the tests compare both.
 */
#include "persist/state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace persist {
namespace {

// Covers text that could upset the format: empty fields, indented lines, blank lines, and "%%"
// inside a value, where it must not be taken for the end of a record.
State sample() {
  State s;
  s.location = Place{"KEEP", "GREAT HALL"};
  SavedThing box;
  box.originPlace = Place{"KEEP", "HALL"};
  box.fields = {{"NAME", "a wooden box"},
                {"ALIAS", "BOX CHEST"},
                {"INVENTORY", ""},
                {"DESCRIPTION", "\n  An indented first line. More.\n\nA second paragraph."},
                {"VETOES", "JUNK=Not the box : DROP=Keep it"},
                {"RESET", "AFTER=90s JITTER=0 SPAWN=true"}};
  SavedThing coin;
  // Things are numbered from 1 in list order, so this is the box. A thing may only refer to one
  // before it.
  coin.in = 1;
  coin.originThing = 1;
  coin.disabled = true;
  coin.fields = {{"NAME", "a coin"}, {"WRITING", "%% 100% gold"}, {"NARRATIVE", ""}};
  SavedThing note;
  note.fields = {{"NAME", "a note"}, {"ONACTION", "It flutters. : It rustles."}, {"DESCRIPTION", "%%\n  Text."}};
  s.things = {box, coin, note};
  return s;
}

TEST(State, WhatIsWrittenReadsBackTheSame) {
  for (const State& s : {State{}, sample()}) {
    const auto decoded = Decode(Encode(s));
    ASSERT_TRUE(decoded.state) << decoded.error;
    EXPECT_EQ(*decoded.state, s);
    // Encoding again gives the same bytes, so equal states can be compared as files.
    EXPECT_EQ(Encode(*decoded.state), Encode(s));
  }
}

// Every way a file can be other than what Encode writes is refused, with the
// record at fault.
TEST(State, FilesThatAreNotAStateAreRefused) {
  const std::string good = Encode(sample());
  // Inserts before the first match, so text placed ahead of "Thing: 3" is read as part of that
  // record. The marker must occur in the sample, since insert throws on npos.
  auto with = [&good](std::string_view at, std::string_view insert) {
    std::string s = good;
    s.insert(s.find(at), insert);
    return s;
  };
  struct Case {
    std::string name, bytes, error;
    // -1 when the file as a whole is at fault, 0 for the header, otherwise the number of the
    // thing.
    int record;
  };
  std::string tooDeep = " Version: 1\n%%\n";
  // Each thing sits inside the one before it, so thing 65 is at depth 65, one past the limit, and
  // is the record reported.
  for (int i = 1; i <= 65; ++i) {
    tooDeep += "Thing: " + std::to_string(i) + "\nIn: " + std::to_string(i - 1) + "\nInventory:\n%%\n";
  }
  tooDeep += "End: 65\n%%\n";
  const Case cases[] = {
      {"empty", "", "empty", -1},
      {"cut", good.substr(0, good.size() - 10), "cut short: no closing record", -1},
      {"cut in the count", good.substr(0, good.size() - 6), "cut short: the closing record counts other things", -1},
      {"binary", std::string("\0\1\2", 3), "not text", -1},
      {"bad UTF-8", "\xff\xfe Version: 1\n", "not text", -1},
      {"too long", std::string(kMaxFileBytes + 1, 'x'), "larger than 8388608 bytes", -1},
      {"no header", "Name: x\n%%\nEnd: 0\n%%\n", "no header", 0},
      {"another version", "Version: 2\n%%\nEnd: 0\n%%\n", "unknown version 2", 0},
      {"half a location", "Version: 1\nLocation.Zone: KEEP\n%%\nEnd: 0\n%%\n",
       "location without both zone and reference", 0},
      {"unknown attribute", with("Thing: 1", "Wizardry: high\n"), "unknown attribute WIZARDRY", 1},
      {"a start", with("Thing: 3", "Start:\n"), "unknown attribute START", 3},
      {"exits", with("Thing: 3", "Exits: N>HALL\n"), "unknown attribute EXITS", 3},
      {"numbered wrong", "Version: 1\n%%\nThing: 2\nIn: 0\n%%\nEnd: 1\n%%\n", "thing out of order", 1},
      {"inside a later thing", "Version: 1\n%%\nThing: 1\nIn: 1\n%%\nEnd: 1\n%%\n", "not inside a thing before it", 1},
      {"inside a thing without an inventory", "Version: 1\n%%\nThing: 1\nIn: 0\n%%\nThing: 2\nIn: 1\n%%\nEnd: 2\n%%\n",
       "inside a thing without an inventory", 2},
      {"a signed number", "Version: 1\n%%\nThing: 1\nIn: -0\n%%\nEnd: 1\n%%\n", "not inside a thing before it", 1},
      {"origin both ways", with("Thing: 1", "Origin.Thing: 1\n"), "origin not a thing before it", 1},
      {"disabled maybe", with("Thing: 3", "Disabled: maybe\n"), "disabled neither true nor absent", 3},
      {"too deep", tooDeep, "nested deeper than 64", 65},
      {"too many", "Version: 1\n%%\nEnd: 5001\n%%\n", "cut short: the closing record counts other things", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = Decode(c.bytes);
    EXPECT_FALSE(d.state);
    EXPECT_EQ(d.error, c.error);
    EXPECT_EQ(d.record, c.record);
  }
}

}  // namespace
}  // namespace persist
