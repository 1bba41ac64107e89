#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "attr/attr.hpp"
#include "recordjar/jar.hpp"
#include "support/world.hpp"

namespace {

using enum has::Direction;
using support::World;

// These tests watch storage go away, or build on several threads at once, so
// they make their things themselves rather than through a World that keeps them.
std::shared_ptr<has::Thing> place(std::string_view name, bool exits = false) {
  auto t = attr::NewThing({attr::NewName(name), attr::NewInventory()});
  if (exits) t->Add({attr::NewExits()});
  return t;
}

// Things and inventories made on many threads at once still get distinct UIDs
// and lock IDs, and the count of things comes out right.
TEST(Concurrency, ManyThreadsBuildAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 300;
  const auto before = attr::ThingCount();
  std::vector<std::vector<std::string>> uids(kThreads);
  std::vector<std::vector<std::uint64_t>> lockIDs(kThreads);
  std::atomic<bool> done{false};
  // A reader walking the global figures while the builders run.
  std::thread reader([&] {
    while (!done.load()) {
      (void)attr::ThingCount();
      (void)attr::FindThingByIdentity(0x1000);
    }
  });
  std::vector<std::thread> builders;
  for (int n = 0; n < kThreads; ++n) {
    builders.emplace_back([&, n] {
      const auto room = place("room");
      for (int i = 0; i < kPerThread; ++i) {
        const auto t =
            World::Put(room, attr::NewThing({attr::NewName("thing"), attr::NewAlias({"thing"}), attr::NewInventory()}));
        uids[n].push_back(t->UID());
        lockIDs[n].push_back(attr::FindInventory(t)->LockID());
      }
      const auto copy = room->Copy();
      for (const auto& t : attr::FindInventory(copy)->Contents()) {
        uids[n].push_back(t->UID());
        lockIDs[n].push_back(attr::FindInventory(t)->LockID());
      }
      room->Free();
      copy->Free();
    });
  }
  for (auto& b : builders) b.join();
  done = true;
  reader.join();

  std::set<std::string> allUIDs;
  std::set<std::uint64_t> allLockIDs;
  for (int n = 0; n < kThreads; ++n) {
    allUIDs.insert(uids[n].begin(), uids[n].end());
    allLockIDs.insert(lockIDs[n].begin(), lockIDs[n].end());
  }
  EXPECT_EQ(allUIDs.size(), std::size_t{kThreads * kPerThread * 2});
  EXPECT_EQ(allLockIDs.size(), std::size_t{kThreads * kPerThread * 2});
  EXPECT_EQ(attr::ThingCount(), before);
}

// Other players' commands write to a player while the player's own front end
// changes the prompt style and, at the end, frees the body.
TEST(Concurrency, PlayerWritesWhileStyleChanges) {
  constexpr int kWriters = 4;
  constexpr int kWrites = 500;
  const std::string prompted = "x\033[35m>";
  support::World w;
  auto writer = std::make_shared<support::FakeWriter>();
  const auto bob = w.Named("Bob", {attr::NewPlayer(writer, has::PromptStyle::kMarker)});
  const auto player = attr::FindPlayer(bob);
  // Every writer has written once, with the prompt, before the style changes.
  std::latch started(kWriters + 1);
  std::vector<std::thread> writers;
  for (int n = 0; n < kWriters; ++n) {
    writers.emplace_back([&] {
      player->Write("x");
      started.count_down();
      for (int i = 1; i < kWrites; ++i) player->Write("x");
    });
  }
  started.arrive_and_wait();
  for (int i = 0; i < 500; ++i)
    player->SetPromptStyle(i % 2 == 0 ? has::PromptStyle::kNone : has::PromptStyle::kMarker);
  bob->Free();
  for (auto& t : writers) t.join();

  const auto writes = writer->Writes();
  EXPECT_GE(writes.size(), std::size_t{kWriters});
  EXPECT_LE(writes.size(), std::size_t{kWriters * kWrites});
  for (const auto& one : writes) EXPECT_TRUE(one == "x" || one == prompted) << one;
  EXPECT_GE(std::count(writes.begin(), writes.end(), prompted), kWriters);
  // Freed, the body writes nowhere.
  player->Write("y");
  EXPECT_EQ(writer->Writes().size(), writes.size());
}

// A small world read from records, linked, populated, copied and freed leaves
// no thing counted and no storage behind: nothing holds anything in a cycle.
TEST(Ownership, WorldBuiltCopiedAndFreedLeavesNothing) {
  const auto before = attr::ThingCount();
  std::vector<std::weak_ptr<has::Thing>> watched;
  std::weak_ptr<has::Inventory> watchedInventory;
  {
    const recordjar::Jar jar = recordjar::Read(
        "Ref: HALL\nName: the hall\nAlias: hall\nExits: E→YARD\nInventory: BOX\nStart:\n\nA long hall.\n%%\n"
        "Ref: YARD\nName: the yard\nExits: W→HALL\nVetoes: DROP→Not here.\n%%\n"
        "Ref: BOX\nName: a box\nAlias: box\nInv:\nNarrative:\nWriting: FRAGILE\n%%\n"
        "Ref: COIN\nName: a coin\nAlias: coin\nLocation: BOX\n%%\n",
        "DESCRIPTION");
    ASSERT_EQ(jar.size(), 4u);
    std::vector<std::shared_ptr<has::Thing>> things;
    for (std::size_t i = 0; i < jar.size(); ++i) {
      auto t = attr::NewThing();
      t->Unmarshal(static_cast<int>(i), jar[i]);
      things.push_back(t);
    }
    const auto& hall = things[0];
    const auto& yard = things[1];
    const auto& box = things[2];
    const auto& coin = things[3];
    hall->Add({attr::NewInventory()});
    yard->Add({attr::NewInventory()});
    attr::FindExits(hall)->Link(kEast, attr::FindInventory(yard));
    attr::FindExits(yard)->Link(kWest, attr::FindInventory(hall));
    World::Put(box, coin);
    World::Put(hall, box);
    auto writer = std::make_shared<support::FakeWriter>();
    const auto bob = attr::NewThing(
        {attr::NewName("Bob"), attr::NewInventory(), attr::NewPlayer(writer, has::PromptStyle::kMarker)});
    World::Put(yard, bob);
    World::Put(bob, box->Copy());
    for (const auto& t : things) t->SetOrigins();
    bob->SetOrigins();

    // A second world from copies: its exits lead into the first one.
    const auto hall2 = hall->Copy();
    const auto yard2 = yard->Copy();
    attr::FindExits(hall2)->AutoLink(kEast, attr::FindInventory(yard2));
    ASSERT_EQ(attr::FindExits(yard2)->LeadsTo(kWest), attr::FindInventory(hall2));
    ASSERT_EQ(attr::FindInventory(yard2)->Contents().size(), 1u);  // Bob's copy, with his box's copy
    watchedInventory = attr::FindInventory(hall);

    for (const auto& t : {hall, yard, hall2, yard2}) {
      for (const auto& level : {t}) watched.push_back(level);
      for (const auto& c : attr::FindInventory(t)->Contents()) watched.push_back(c);
      for (const auto& c : attr::FindInventory(t)->Narratives()) {
        watched.push_back(c);
        for (const auto& inner : attr::FindInventory(c)->Contents()) watched.push_back(inner);
      }
    }
    EXPECT_GT(attr::ThingCount(), before);
    for (const auto& t : {hall, yard, hall2, yard2}) t->Free();
  }
  EXPECT_EQ(attr::ThingCount(), before);
  EXPECT_GE(watched.size(), 10u);
  for (const auto& w : watched) EXPECT_TRUE(w.expired());
  EXPECT_TRUE(watchedInventory.expired());
}

// Even without Free, letting go of a world releases all of it: back links are
// weak and exits hold inventories, not their things.
TEST(Ownership, WorldDroppedWithoutFreeIsReleased) {
  std::vector<std::weak_ptr<has::Thing>> watched;
  {
    const auto hall = place("hall", true);
    const auto yard = place("yard", true);
    attr::FindExits(hall)->AutoLink(kEast, attr::FindInventory(yard));
    const auto box = World::Put(hall, place("box"));
    const auto coin = World::Put(box, attr::NewThing({attr::NewName("coin"), attr::NewAlias({"coin"})}));
    const auto bob = World::Put(yard, attr::NewThing({attr::NewName("Bob"), attr::NewInventory(),
                                                      attr::NewPlayer({}, has::PromptStyle::kMarker)}));
    attr::FindInventory(yard)->Disable(World::Put(yard, attr::NewThing({attr::NewName("ghost")})));
    for (const auto& t : {hall, yard}) t->SetOrigins();
    const auto copy = hall->Copy();
    watched = {hall, yard, box, coin, bob, copy, attr::FindInventory(copy)->Contents()[0]};
  }
  for (const auto& w : watched) EXPECT_TRUE(w.expired());
}

}  // namespace
