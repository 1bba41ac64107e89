/*
 * Checks the step between living things and a State: Capture lists what a player carries, and
 * Rebuild makes it again on another player. The fixture gives Ann nested and disabled things, and
 * the first test takes them through Capture, Rebuild and a second Capture, then compares the
 * encoded bytes. The other test finds the depth at which Capture gives up. Things are moved and
 * captured with the lock of the surrounding inventory held.
 */
#include "persist/internal/world.hpp"

#include <gtest/gtest.h>

#include "attr/attr.hpp"
#include "support/world.hpp"

namespace persist::internal {
namespace {

// Ann in a room, carrying a lantern and a box that holds a pouch (which starts
// in the box) and a coin out of play; the box is her only container.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    room_ = world_.Room("the hall", "A hall.");
    ann_ = world_.NewPlayer("Ann", room_);
    box_ = world_.FromFields({{"NAME", "a box"}, {"ALIAS", "BOX"}, {"INVENTORY", ""}, {"DESCRIPTION", "A box."}});
    auto lantern = world_.FromFields({{"NAME", "a lantern"},
                                      {"ALIAS", "LANTERN"},
                                      {"WRITING", "Made here"},
                                      {"CLEANUP", "AFTER=5m JITTER=30s"},
                                      {"ONCLEANUP", "It crumbles."}});
    auto pouch = world_.FromFields({{"NAME", "a pouch"}, {"INVENTORY", ""}, {"VETOES", "JUNK=Not this"}});
    auto coin = world_.FromFields({{"NAME", "a coin"}, {"RESET", "AFTER=1h JITTER=0 SPAWN=true"}});
    // Ann stands in the room, so its lock covers what she carries and what is in her box.
    const attr::LockSet lock({attr::FindInventory(room_)});
    support::World::Put(ann_.thing, lantern);
    support::World::Put(ann_.thing, box_);
    // Start, unlike Put, also makes the box the pouch's origin, which the capture must record.
    support::World::Start(box_, pouch);
    const auto inside = attr::FindInventory(box_);
    // Added but not enabled, so the coin stays out of play and is captured as disabled.
    inside->Add(coin);
  }

  support::World world_;
  std::shared_ptr<has::Thing> room_, box_;
  support::Player ann_;
};

TEST_F(CaptureTest, WhatIsCapturedIsRebuiltAsItWas) {
  std::optional<State> state;
  {
    const attr::LockSet lock({attr::FindInventory(room_)});
    state = Capture(ann_.thing);
  }
  ASSERT_TRUE(state);
  // In order: lantern, box, pouch, coin. References count from 1, so the box at index 1 is thing
  // 2.
  ASSERT_EQ(state->things.size(), 4u);
  EXPECT_EQ(state->things[2].in, 2u);  // the pouch, inside the box
  EXPECT_EQ(state->things[2].originThing, 2u);
  EXPECT_TRUE(state->things[3].disabled);  // the coin
  EXPECT_EQ(state->things[0].fields.at("CLEANUP"), "AFTER=5m JITTER=30s");
  EXPECT_EQ(state->things[1].fields.at("ALIAS"), "BOX");  // without the UID

  auto bob = world_.NewPlayer("Bob");
  Rebuild(*state, bob.thing);
  std::optional<State> again;
  {
    // Bob was made without a room, so his own inventory is the one to lock.
    const attr::LockSet lock({attr::FindInventory(bob.thing)});
    again = Capture(bob.thing);
    const auto pouch = attr::FindInventory(attr::FindInventory(bob.thing)->Search("BOX"))->Contents().at(0);
    // The origin must be Bob's new box; pointing at Ann's would tie the copy to her things.
    EXPECT_EQ(attr::FindLocate(pouch)->Origin(), attr::FindInventory(attr::FindInventory(bob.thing)->Search("BOX")));
  }
  ASSERT_TRUE(again);
  // Bob is nowhere yet; what he carries is Ann's to the byte.
  state->location.reset();
  EXPECT_EQ(Encode(*again), Encode(*state));
}

TEST_F(CaptureTest, MoreThanAStateHoldsIsNotCaptured) {
  auto outer = box_;
  {
    const attr::LockSet lock({attr::FindInventory(room_)});
    // box_ is at depth 1 and the loop adds depths 2 to kMaxDepth, so the innermost box is exactly
    // at the limit and Capture still succeeds.
    for (std::size_t depth = 2; depth <= kMaxDepth; ++depth) {
      auto inner = world_.FromFields({{"NAME", "a box"}, {"INVENTORY", ""}});
      support::World::Put(outer, inner);
      outer = inner;
    }
    EXPECT_TRUE(Capture(ann_.thing));
    support::World::Put(outer, world_.FromFields({{"NAME", "one too deep"}}));
    // One thing too deep makes Capture return nothing at all, not a state with that thing left
    // out.
    EXPECT_FALSE(Capture(ann_.thing));
  }
}

}  // namespace
}  // namespace persist::internal
