#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "world.hpp"

namespace {

using attrtest::Place;

using Level = std::vector<std::shared_ptr<has::Inventory>>;

TEST(Directions, Normalize) {
  struct Case {
    std::string_view word;
    has::Direction want;
    bool ok;
  };
  const Case cases[] = {
      {"n", 0, true},       {"N", 0, true},      {"north", 0, true},     {"North", 0, true},    {"NORTH", 0, true},
      {" nOrTh ", 0, true}, {"\tsw\n", 5, true}, {"Northeast", 1, true}, {"u", 8, true},        {"Down", 9, true},
      {"nne", 0, false},    {"", 0, false},      {"no rth", 0, false},   {"UPWARDS", 0, false},
  };
  const auto exits = attr::NewExits();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const auto d = exits->NormalizeDirection(c.word);
    EXPECT_EQ(d.direction, c.want);
    EXPECT_EQ(d.ok(), c.ok);
    EXPECT_EQ(d.error, c.ok ? "" : "invalid direction");
  }
}

TEST(Directions, NamesAndOpposites) {
  const has::Direction opposite[] = {4, 5, 6, 7, 0, 1, 2, 3, 9, 8};
  for (has::Direction d = 0; d < 10; ++d) {
    SCOPED_TRACE(int(d));
    EXPECT_EQ(attr::Opposite(d), opposite[d]);
    EXPECT_EQ(attr::NormalizeDirection(attr::DirectionName(d)).direction, d);
  }
  EXPECT_EQ(attr::NewExits()->ToName(4), "south");
  EXPECT_EQ(attr::NewExits()->ToName(10), "");
  EXPECT_EQ(attr::DirectionName(255), "");
}

TEST(Exits, ListSentences) {
  struct Case {
    std::vector<has::Direction> links;
    std::string want;
  };
  const Case cases[] = {
      {{}, "You can see no immediate exits from here."},
      {{9}, "The only exit you can see from here is down."},
      {{6, 4}, "You can see exits south and west."},
      {{8, 0, 2}, "You can see exits north, east and up."},
      {{0, 1, 2, 3}, "You can see exits north, northeast, east and southeast."},
  };
  const auto there = attr::NewInventory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const auto exits = attr::NewExits();
    for (auto d : c.links) exits->Link(d, there);
    EXPECT_EQ(exits->List(), c.want);
  }
}

TEST(Exits, LinkUnlinkAndOutOfRange) {
  const auto exits = attr::NewExits();
  const auto there = attr::NewInventory();
  exits->Link(3, there);
  EXPECT_EQ(exits->LeadsTo(3), there);
  exits->Link(10, there);
  exits->Link(255, there);
  EXPECT_EQ(exits->LeadsTo(10), nullptr);
  EXPECT_EQ(exits->Surrounding(), Level{there});
  exits->Unlink(3);
  EXPECT_EQ(exits->LeadsTo(3), nullptr);
  exits->Link(2, there);
  exits->Link(2, nullptr);  // the empty handle clears
  EXPECT_TRUE(exits->Surrounding().empty());
}

TEST(Exits, AutoLinkBothWays) {
  const auto a = Place("a", true);
  const auto b = Place("b", true);
  const auto c = Place("c");  // no exits
  const auto ax = attr::FindExits(a);
  ax->AutoLink(0, attr::FindInventory(b));
  EXPECT_EQ(ax->LeadsTo(0), attr::FindInventory(b));
  EXPECT_EQ(attr::FindExits(b)->LeadsTo(4), attr::FindInventory(a));
  ax->AutoLink(8, attr::FindInventory(c));
  EXPECT_EQ(ax->LeadsTo(8), attr::FindInventory(c));
  ax->AutoUnlink(0);
  EXPECT_EQ(ax->LeadsTo(0), nullptr);
  EXPECT_EQ(attr::FindExits(b)->LeadsTo(4), nullptr);
  ax->AutoUnlink(8);
  ax->AutoUnlink(1);  // nothing there
  EXPECT_TRUE(ax->Surrounding().empty());
  for (const auto& t : {a, b, c}) t->Free();
}

TEST(Exits, SurroundingInDirectionOrderAndCopy) {
  const auto north = attr::NewInventory();
  const auto east = attr::NewInventory();
  const auto exits = attr::NewExits();
  exits->Link(2, east);
  exits->Link(0, north);
  EXPECT_EQ(exits->Surrounding(), (Level{north, east}));
  const auto copy = std::dynamic_pointer_cast<has::Exits>(exits->Copy());
  EXPECT_EQ(copy->LeadsTo(0), north);
  EXPECT_EQ(copy->LeadsTo(2), east);
  exits->Free();
  EXPECT_TRUE(exits->Surrounding().empty());
  EXPECT_EQ(copy->LeadsTo(2), east);
}

// Levels hold each place reached by a new route; a place already in a finished
// level is not repeated, but one reached twice from the same level is.
TEST(Exits, Within) {
  const auto a = Place("a", true);
  const auto b = Place("b", true);
  const auto c = Place("c", true);
  const auto ai = attr::FindInventory(a);
  const auto bi = attr::FindInventory(b);
  const auto ci = attr::FindInventory(c);
  attr::FindExits(a)->AutoLink(2, bi);
  attr::FindExits(b)->AutoLink(2, ci);
  const auto exits = attr::FindExits(attr::NewThing());  // Within does not use its receiver
  using Levels = std::vector<Level>;
  EXPECT_EQ(exits->Within(2, ai), (Levels{{ai}, {bi}, {ci}}));
  EXPECT_EQ(exits->Within(4, ai), (Levels{{ai}, {bi}, {ci}, {}, {}}));
  EXPECT_EQ(exits->Within(0, ai), (Levels{{ai}}));
  EXPECT_EQ(exits->Within(-3, ai), (Levels{{ai}}));

  const auto d = Place("d", true);
  const auto di = attr::FindInventory(d);
  attr::FindExits(d)->Link(0, bi);
  attr::FindExits(d)->Link(8, bi);
  EXPECT_EQ(exits->Within(1, di), (Levels{{di}, {bi, bi}}));
  // From d: b twice, then from each b: c (east) and a (west), each twice.
  EXPECT_EQ(exits->Within(2, di), (Levels{{di}, {bi, bi}, {ci, ai, ci, ai}}));
  // A location without exits contributes nothing.
  EXPECT_EQ(exits->Within(1, attr::NewInventory()).back(), Level{});
  for (const auto& t : {a, b, c, d}) t->Free();
}

TEST(Exits, Dump) {
  const auto a = Place("a", true);
  const auto b = Place("Bay", true);
  const auto exits = attr::FindExits(a);
  EXPECT_EQ(exits->Dump(), std::vector<std::string>{"  " + attrtest::Address(exits) + " *attr.Exits -> "});
  exits->Link(8, attr::NewInventory());
  exits->Link(0, attr::FindInventory(b));
  EXPECT_EQ(exits->Dump(),
            std::vector<std::string>{"  " + attrtest::Address(exits) + " *attr.Exits -> north: Bay, up: Somewhere"});
  a->Free();
  b->Free();
}

}  // namespace
