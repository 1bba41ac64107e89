/*
 * Exercises the direction helpers and the Exits attribute: reading and printing directions,
 * linking one way or both ways, listing exits as a sentence and walking outward level by level. A
 * link joins a direction to an Inventory, so the tests that need real places build them with
 * support::World and reach their Exits and Inventory through the finders. Results are compared as
 * handles, so order and identity both count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "support/world.hpp"

namespace {

using Level = std::vector<std::shared_ptr<has::Inventory>>;
using enum has::Direction;

TEST(Directions, Normalize) {
  struct Case {
    std::string_view word;
    has::Direction want;
    bool ok;
  };
  // Case and outer white space are ignored, but inner white space is not, so "no rth" fails. The
  // failing rows still give kNorth, so a caller must test Ok() before using the direction.
  const Case cases[] = {
      {"n", kNorth, true},
      {"N", kNorth, true},
      {"north", kNorth, true},
      {"North", kNorth, true},
      {"NORTH", kNorth, true},
      {" nOrTh ", kNorth, true},
      {"\tsw\n", kSouthwest, true},
      {"Northeast", kNortheast, true},
      {"u", kUp, true},
      {"Down", kDown, true},
      {"nne", kNorth, false},
      {"", kNorth, false},
      {"no rth", kNorth, false},
      {"UPWARDS", kNorth, false},
  };
  const auto exits = attr::NewExits();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const auto d = exits->NormalizeDirection(c.word);
    EXPECT_EQ(d.direction, c.want);
    EXPECT_EQ(d.Ok(), c.ok);
    EXPECT_EQ(d.error, c.ok ? "" : "invalid direction");
  }
}

TEST(Directions, NamesAndOpposites) {
  // Indexed by the direction's number: the compass points run clockwise from north at 0, so an
  // opposite lies four steps on, as northeast (1) gives southwest (5). Up (8) and down (9) swap.
  const has::Direction opposite[] = {kSouth,     kSouthwest, kWest,      kNorthwest, kNorth,
                                     kNortheast, kEast,      kSoutheast, kDown,      kUp};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const auto d = static_cast<has::Direction>(i);
    EXPECT_EQ(attr::Opposite(d), opposite[i]);
    EXPECT_EQ(attr::NormalizeDirection(attr::DirectionName(d)).direction, d);
  }
  EXPECT_EQ(attr::NewExits()->ToName(kSouth), "south");
  // 10 is the first number past down, so it checks the edge of the name table; the answer is an
  // empty string.
  EXPECT_EQ(attr::NewExits()->ToName(static_cast<has::Direction>(10)), "");
  EXPECT_EQ(attr::DirectionName(static_cast<has::Direction>(255)), "");
}

TEST(Exits, ListSentences) {
  struct Case {
    std::vector<has::Direction> links;
    std::string want;
  };
  // Some links are given out of order on purpose: up, north, east must read "north, east and up",
  // in direction order and not in link order.
  const Case cases[] = {
      {{}, "You can see no immediate exits from here."},
      {{kDown}, "The only exit you can see from here is down."},
      {{kWest, kSouth}, "You can see exits south and west."},
      {{kUp, kNorth, kEast}, "You can see exits north, east and up."},
      {{kNorth, kNortheast, kEast, kSoutheast}, "You can see exits north, northeast, east and southeast."},
  };
  const auto there = attr::NewInventory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // Each case needs its own Exits, or links from earlier cases would appear in later sentences.
    const auto exits = attr::NewExits();
    for (auto d : c.links) exits->Link(d, there);
    EXPECT_EQ(exits->List(), c.want);
  }
}

TEST(Exits, LinkUnlinkAndOutOfRange) {
  const auto exits = attr::NewExits();
  const auto there = attr::NewInventory();
  exits->Link(kSoutheast, there);
  EXPECT_EQ(exits->LeadsTo(kSoutheast), there);
  exits->Link(static_cast<has::Direction>(10), there);
  exits->Link(static_cast<has::Direction>(255), there);
  EXPECT_EQ(exits->LeadsTo(static_cast<has::Direction>(10)), nullptr);
  // Had either out-of-range link been stored, there would be more than one entry here.
  EXPECT_EQ(exits->Surrounding(), Level{there});
  exits->Unlink(kSoutheast);
  EXPECT_EQ(exits->LeadsTo(kSoutheast), nullptr);
  exits->Link(kEast, there);
  exits->Link(kEast, nullptr);  // the empty handle clears
  EXPECT_TRUE(exits->Surrounding().empty());
}

TEST(Exits, AutoLinkBothWays) {
  support::World w;
  const auto a = w.Place("a", true);
  const auto b = w.Place("b", true);
  const auto c = w.Place("c");  // no exits
  const auto ax = attr::FindExits(a);
  ax->AutoLink(kNorth, attr::FindInventory(b));
  EXPECT_EQ(ax->LeadsTo(kNorth), attr::FindInventory(b));
  EXPECT_EQ(attr::FindExits(b)->LeadsTo(kSouth), attr::FindInventory(a));
  // With no exits on c to hold a way back, AutoLink still makes the outward link.
  ax->AutoLink(kUp, attr::FindInventory(c));
  EXPECT_EQ(ax->LeadsTo(kUp), attr::FindInventory(c));
  ax->AutoUnlink(kNorth);
  EXPECT_EQ(ax->LeadsTo(kNorth), nullptr);
  EXPECT_EQ(attr::FindExits(b)->LeadsTo(kSouth), nullptr);
  ax->AutoUnlink(kUp);
  ax->AutoUnlink(kNortheast);  // nothing there
  EXPECT_TRUE(ax->Surrounding().empty());
  for (const auto& t : {a, b, c}) t->Free();
}

TEST(Exits, SurroundingInDirectionOrderAndCopy) {
  const auto north = attr::NewInventory();
  const auto east = attr::NewInventory();
  const auto exits = attr::NewExits();
  // Linked east first, so that the north-first result can come only from direction order.
  exits->Link(kEast, east);
  exits->Link(kNorth, north);
  EXPECT_EQ(exits->Surrounding(), (Level{north, east}));
  const auto copy = std::dynamic_pointer_cast<has::Exits>(exits->Copy());
  EXPECT_EQ(copy->LeadsTo(kNorth), north);
  EXPECT_EQ(copy->LeadsTo(kEast), east);
  // The copy shares the destinations but keeps its own links, so freeing the original leaves it
  // whole.
  exits->Free();
  EXPECT_TRUE(exits->Surrounding().empty());
  EXPECT_EQ(copy->LeadsTo(kEast), east);
}

// Levels hold each place reached by a new route; a place already in a finished
// level is not repeated, but one reached twice from the same level is.
TEST(Exits, Within) {
  support::World w;
  const auto a = w.Place("a", true);
  const auto b = w.Place("b", true);
  const auto c = w.Place("c", true);
  const auto ai = attr::FindInventory(a);
  const auto bi = attr::FindInventory(b);
  const auto ci = attr::FindInventory(c);
  attr::FindExits(a)->AutoLink(kEast, bi);
  attr::FindExits(b)->AutoLink(kEast, ci);
  const auto exits = attr::FindExits(attr::NewThing());  // Within does not use its receiver
  using Levels = std::vector<Level>;
  // From a the walk finds b; from b it finds c and also a, which is dropped because its level is
  // finished.
  EXPECT_EQ(exits->Within(2, ai), (Levels{{ai}, {bi}, {ci}}));
  // The result has one level more than the number asked for, with empty levels once nothing new is
  // found; a negative number counts as 0.
  EXPECT_EQ(exits->Within(4, ai), (Levels{{ai}, {bi}, {ci}, {}, {}}));
  EXPECT_EQ(exits->Within(0, ai), (Levels{{ai}}));
  EXPECT_EQ(exits->Within(-3, ai), (Levels{{ai}}));

  const auto d = w.Place("d", true);
  const auto di = attr::FindInventory(d);
  // Two routes from d to b lie in the same level, which is not finished when b is met again, so b
  // is listed twice.
  attr::FindExits(d)->Link(kNorth, bi);
  attr::FindExits(d)->Link(kUp, bi);
  EXPECT_EQ(exits->Within(1, di), (Levels{{di}, {bi, bi}}));
  // From d: b twice, then from each b: c (east) and a (west), each twice.
  EXPECT_EQ(exits->Within(2, di), (Levels{{di}, {bi, bi}, {ci, ai, ci, ai}}));
  // A location without exits contributes nothing.
  EXPECT_EQ(exits->Within(1, attr::NewInventory()).back(), Level{});
  for (const auto& t : {a, b, c, d}) t->Free();
}

TEST(Exits, Dump) {
  support::World w;
  const auto a = w.Place("a", true);
  const auto b = w.Place("Bay", true);
  const auto exits = attr::FindExits(a);
  EXPECT_EQ(exits->Dump(), std::vector<std::string>{"  " + support::Address(exits) + " *attr.Exits -> "});
  // This inventory belongs to no thing, so the dump has no name for it and prints "Somewhere".
  exits->Link(kUp, attr::NewInventory());
  exits->Link(kNorth, attr::FindInventory(b));
  EXPECT_EQ(exits->Dump(),
            std::vector<std::string>{"  " + support::Address(exits) + " *attr.Exits -> north: Bay, up: Somewhere"});
  a->Free();
  b->Free();
}

}  // namespace
