#include "players/players.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "attr/attr.hpp"
#include "logging/log.hpp"

namespace players {
namespace {

using Names = std::vector<std::string>;

std::shared_ptr<has::Thing> player(std::string_view name) { return attr::NewThing({attr::NewName(name)}); }

// The list is process-wide: each test starts from a freshly reclaimed one.
class PlayerList : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::Capture quiet;
    // A removal that finds the list empty still reclaims it, so the slot counts expected below
    // start from 10.
    Remove(nullptr);
  }
  void TearDown() override {
    logging::Capture quiet;
    for (const auto& p : {alice_, bob_, carol_}) Remove(p);
  }
  std::shared_ptr<has::Thing> alice_ = player("Alice");
  std::shared_ptr<has::Thing> bob_ = player("Bob");
  std::shared_ptr<has::Thing> carol_ = player("Carol");
};

TEST_F(PlayerList, ListOmitsTheAskingPlayer) {
  Add(alice_);
  EXPECT_EQ(List(alice_), Names{});
  EXPECT_EQ(List(nullptr), Names{"Alice"});
  Add(bob_);
  EXPECT_EQ(List(alice_), Names{"Bob"});
  EXPECT_EQ(List(bob_), Names{"Alice"});
  EXPECT_EQ(Len(), 2u);
}

TEST_F(PlayerList, NamelessPlayerIsSomeone) {
  auto nameless = attr::NewThing();
  Add(nameless);
  Add(alice_);
  EXPECT_EQ(List(alice_), Names{"Someone"});
  logging::Capture quiet;
  // TearDown knows just the three fixture players, so this one has to be taken off here.
  Remove(nameless);
}

TEST_F(PlayerList, EntriesAreComparedByIdentityNotName) {
  auto otherAlice = player("Alice");
  Add(alice_);
  EXPECT_FALSE(Find(otherAlice));
  Remove(otherAlice);
  EXPECT_TRUE(Find(alice_));
  EXPECT_EQ(Len(), 1u);
}

TEST_F(PlayerList, RemoveKeepsTheOthersInOrder) {
  Add(alice_);
  Add(bob_);
  Add(carol_);
  Add(bob_);  // entered twice: the first entry goes first
  logging::Capture capture;
  Remove(bob_);
  EXPECT_EQ(List(nullptr), (Names{"Alice", "Carol", "Bob"}));
  Remove(alice_);
  EXPECT_EQ(List(nullptr), (Names{"Carol", "Bob"}));
  EXPECT_FALSE(Find(alice_));
  EXPECT_TRUE(Find(bob_));
  EXPECT_TRUE(Find(carol_));
  EXPECT_EQ(Len(), 2u);
  EXPECT_TRUE(capture.Lines().empty());  // not the last one out yet
}

TEST_F(PlayerList, LastOneOutReclaimsTheList) {
  logging::Capture capture;
  for (int i = 0; i < 11; ++i) Add(alice_);  // past the fresh list's room of 10
  for (int i = 0; i < 11; ++i) Remove(alice_);
  EXPECT_EQ(Len(), 0u);
  EXPECT_FALSE(Find(alice_));
  // The eleventh entry outgrows the 10 slots and the list grows to 20. Ten of the eleven removals
  // leave entries behind, so a single line is logged.
  EXPECT_EQ(capture.Lines(), Names{"Last one out reclaims the player list: 20 slots reclaimed"});

  capture.Clear();
  Remove(bob_);  // from an empty list: reclaims all the same
  Add(carol_);
  Remove(carol_);
  EXPECT_EQ(capture.Lines(), (Names{"Last one out reclaims the player list: 10 slots reclaimed",
                                    "Last one out reclaims the player list: 10 slots reclaimed"}));
}

// Find answers from a cache of its thread's own while nobody has left: a
// player leaving on another thread is not found there a moment later, and one
// back in the world is found again.
TEST_F(PlayerList, FindSeesARemovalOnAnotherThread) {
  Add(alice_);
  Add(bob_);
  EXPECT_TRUE(Find(alice_));
  EXPECT_TRUE(Find(alice_));  // from the cache
  std::thread([this] { Remove(alice_); }).join();
  EXPECT_FALSE(Find(alice_));
  EXPECT_TRUE(Find(bob_));
  Add(alice_);
  EXPECT_TRUE(Find(alice_));
  EXPECT_EQ(List(nullptr), (Names{"Bob", "Alice"}));
}

// A crowd leaving in the order it came and the rest in reverse: the order of
// those left is kept through the compaction of the holes their leaving makes.
TEST_F(PlayerList, CrowdsLeaveKeepingTheOrder) {
  std::vector<std::shared_ptr<has::Thing>> crowd;
  for (int i = 0; i < 300; ++i) crowd.push_back(player("P" + std::to_string(i)));
  for (const auto& p : crowd) Add(p);
  for (int i = 0; i < 290; ++i) Remove(crowd[i]);
  Names left;
  for (int i = 290; i < 300; ++i) left.push_back("P" + std::to_string(i));
  EXPECT_EQ(List(nullptr), left);
  EXPECT_EQ(Len(), 10u);
  EXPECT_FALSE(Find(crowd[0]));
  EXPECT_TRUE(Find(crowd[295]));
  logging::Capture capture;
  for (int i = 299; i >= 290; --i) Remove(crowd[i]);
  EXPECT_EQ(Len(), 0u);
  EXPECT_EQ(capture.Lines().size(), 1u);  // the last one out
}

}  // namespace
}  // namespace players
