/*
 * Checks the buffers that carry one command's messages: a Msg has an actor, a participant and an
 * observer buffer, and a map from inventory to buffer called observers. Allocate fills these from
 * a location and the list of inventories locked, and may be called again as the list grows;
 * Deallocate or the destructor returns them to a shared pool. The MsgTest cases follow that cycle,
 * with fake inventories serving only as map keys and as a source of the crowd flag. The
 * BuffersTest cases build such a map by hand, from buffers the fixture owns, to check silencing,
 * filtering and sending on their own.
 */
#include "message/msg.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "config/server.hpp"
#include "logging/log.hpp"
#include "support/config.hpp"

namespace message {
namespace {

// An inventory that is nothing but an identity and a crowd flag: all that
// message buffers ask of one.
class FakeInventory : public has::Inventory {
 public:
  explicit FakeInventory(bool crowded = false) : crowded_(crowded) {}
  bool Crowded() const override { return crowded_; }

  // The overrides from here on only make the class concrete. They keep no state and return empty
  // or fixed values, so a test that needs real contents or locking cannot use this class.
  void Add(const std::shared_ptr<has::Thing>&) override {}
  bool Carried() const override { return false; }
  std::vector<std::shared_ptr<has::Thing>> Contents() const override { return {}; }
  void Disable(const std::shared_ptr<has::Thing>&) override {}
  std::vector<std::shared_ptr<has::Thing>> Disabled() const override { return {}; }
  bool Empty() const override { return true; }
  void Enable(const std::shared_ptr<has::Thing>&) override {}
  std::string List() const override { return ""; }
  void Lock() override {}
  void Unlock() override {}
  // The same for each instance, so the tests with several inventories also show that buffers are
  // not keyed by this number.
  std::uint64_t LockID() const override { return 0; }
  void Move(const std::shared_ptr<has::Thing>&, const std::shared_ptr<has::Inventory>&) override {}
  std::vector<std::shared_ptr<has::Thing>> Narratives() const override { return {}; }
  std::shared_ptr<has::Inventory> Outermost() override { return nullptr; }
  bool Players() const override { return false; }
  void Remove(const std::shared_ptr<has::Thing>&) override {}
  std::shared_ptr<has::Thing> Search(std::string_view) const override { return nullptr; }
  std::shared_ptr<has::Attribute> Copy() const override { return nullptr; }
  std::vector<std::string> Dump() const override { return {}; }
  bool Found() const override { return true; }
  void Free() override {}
  std::shared_ptr<has::Thing> Parent() const override { return nullptr; }
  void SetParent(const std::shared_ptr<has::Thing>&) override {}
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view) const override { return nullptr; }

 private:
  bool crowded_;
};

using Inventories = std::vector<std::shared_ptr<has::Inventory>>;

class MsgTest : public ::testing::Test {
 protected:
  std::shared_ptr<has::Inventory> room_ = std::make_shared<FakeInventory>();
  // The only crowded one, and so the one whose buffer Allocate is expected to silence.
  std::shared_ptr<has::Inventory> crowd_ = std::make_shared<FakeInventory>(true);
  std::shared_ptr<has::Inventory> hall_ = std::make_shared<FakeInventory>();
  std::shared_ptr<has::Inventory> box_ = std::make_shared<FakeInventory>();
};

TEST_F(MsgTest, AllocateMakesTheBuffersOfACommand) {
  Msg m;
  // Before Allocate the members point at a null buffer, not at nullptr, so they can be called
  // without a check.
  EXPECT_TRUE(m.actor->IsNull());
  EXPECT_TRUE(m.observer->IsNull());
  m.Allocate(room_, Inventories{room_, crowd_});
  ASSERT_FALSE(m.actor->IsNull());
  ASSERT_FALSE(m.participant->IsNull());
  // The actor's first message starts without a line feed; the participant's and observers'
  // messages get one in front.
  EXPECT_TRUE(m.actor->OmitLF());
  EXPECT_FALSE(m.participant->OmitLF());
  ASSERT_EQ(m.observers.Size(), 2u);
  // The same pointer, not an equal copy: what is sent to m.observer lands in the map's entry for
  // the actor's location.
  EXPECT_EQ(m.observer, m.observers.Find(room_));
  EXPECT_FALSE(m.observer->SilentMode());
  EXPECT_TRUE(m.observers.Find(crowd_)->SilentMode());  // its players hear nothing
  EXPECT_NE(m.actor, m.participant);
  EXPECT_NE(m.observers.Find(room_), m.observers.Find(crowd_));
}

TEST_F(MsgTest, AllocateAgainKeepsBuffersAndAddsNewLocks) {
  Msg m;
  m.Allocate(room_, Inventories{room_, crowd_});
  m.actor->Send("actor");
  m.participant->Send("participant");
  m.observer->Send("observer");
  // The addresses are kept to prove that the second pass reuses these buffers instead of making
  // new ones with the same text.
  Buffer* const actor = m.actor;
  Buffer* const observer = m.observer;

  // The actor moved on to the hall, which this pass also locks.
  m.Allocate(hall_, Inventories{crowd_, room_, hall_});
  // Two entries were there already and only hall_ is new. Replacing the old ones would lose text
  // already sent.
  EXPECT_EQ(m.observers.Size(), 3u);
  EXPECT_EQ(m.actor, actor);
  EXPECT_EQ(m.actor->Text(), "actor");
  EXPECT_EQ(m.participant->Text(), "\nparticipant");
  EXPECT_EQ(m.observers.Find(room_), observer);
  EXPECT_EQ(observer->Text(), "\nobserver");
  EXPECT_TRUE(m.observers.Find(crowd_)->SilentMode());
  // Only the shortcut moves to the new location. The text sent earlier stays in the entry for
  // room_, and the buffer for hall_ starts empty.
  EXPECT_EQ(m.observer, m.observers.Find(hall_));
  EXPECT_EQ(m.observer->Len(), 0);
}

TEST_F(MsgTest, ObserverIsNullWhereNoLockIsHeld) {
  Msg m;
  m.Allocate(box_, Inventories{room_});  // inside a container: never a lock of its own
  EXPECT_TRUE(m.observer->IsNull());
  // Sending to a null buffer drops the text, so senders need not ask first whether the location is
  // locked.
  m.observer->Send("ignored");
  EXPECT_EQ(m.observer->Len(), 0);
  EXPECT_TRUE(m.observers.Find(box_)->IsNull());
  // A missing key and a null key both give the null buffer, so the result of Find can be used
  // directly.
  EXPECT_TRUE(m.observers.Find(nullptr)->IsNull());
}

TEST_F(MsgTest, DeallocateHandsEverythingBack) {
  // Declared ahead of the change to the global settings, so it is constructed before the write and
  // destroyed at the end of the test.
  const support::ScopedConfig restore;
  config::Server.MaxPlayers = 1024;
  {
    logging::Capture quiet;
    // Runs after MaxPlayers is set and before the first Msg, so that the sizes below count buffers
    // this test hands back.
    InitPool();
  }
  {
    Msg m;
    m.Allocate(room_, Inventories{room_, hall_});
    m.actor->Send("x");
    m.Deallocate();
    EXPECT_TRUE(m.actor->IsNull());
    EXPECT_TRUE(m.participant->IsNull());
    EXPECT_TRUE(m.observer->IsNull());
    EXPECT_EQ(m.observers.Size(), 0u);
    // Actor, participant and one observer each for room_ and hall_ make four.
    EXPECT_EQ(PoolSize(), 4u);

    // The Msg can serve the next command; its buffers come back empty.
    m.Allocate(room_, Inventories{room_});
    // With one lock this pass needs three buffers, so one of the four is left.
    EXPECT_EQ(PoolSize(), 1u);
    EXPECT_EQ(m.actor->Text(), "");
    EXPECT_TRUE(m.actor->OmitLF());
  }
  EXPECT_EQ(PoolSize(), 4u);  // the destructor hands back what is still held
}

// Two locations: one with a silent buffer, one without.
class BuffersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_->SetSilentMode(true);
    // Insert is given raw pointers, and the unique_ptr members keep ownership. They are declared
    // before map_, so the map is destroyed first. c_ gets no entry on purpose.
    map_.Insert(a_.get(), quiet_.get());
    map_.Insert(b_.get(), loud_.get());
  }
  std::shared_ptr<has::Inventory> a_ = std::make_shared<FakeInventory>();
  std::shared_ptr<has::Inventory> b_ = std::make_shared<FakeInventory>();
  std::shared_ptr<has::Inventory> c_ = std::make_shared<FakeInventory>();
  std::unique_ptr<Buffer> quiet_ = AcquireBuffer();
  std::unique_ptr<Buffer> loud_ = AcquireBuffer();
  Buffers map_;
};

TEST_F(BuffersTest, SilentSplitsByPreviousStateAndCanBeUndone) {
  // Silences both buffers, and returns them in two maps according to the state each had before the
  // call.
  auto [wasSilent, wasHeard] = map_.Silent(true);
  ASSERT_EQ(wasSilent.Size(), 1u);
  ASSERT_EQ(wasHeard.Size(), 1u);
  EXPECT_EQ(wasSilent.Find(a_), quiet_.get());
  EXPECT_EQ(wasHeard.Find(b_), loud_.get());
  EXPECT_TRUE(quiet_->SilentMode());
  EXPECT_TRUE(loud_->SilentMode());

  // Giving each half its former state back undoes the call. A single Silent(false) on map_ would
  // also have opened quiet_.
  wasSilent.Silent(true);
  wasHeard.Silent(false);
  EXPECT_TRUE(quiet_->SilentMode());
  EXPECT_FALSE(loud_->SilentMode());
}

TEST_F(BuffersTest, FilterKeepsTheGivenInventoriesThatHaveAnEntry) {
  const auto picked = map_.Filter(Inventories{b_, c_, b_});
  // b_ is asked for twice but counts once, and c_ has no entry to contribute.
  ASSERT_EQ(picked.Size(), 1u);
  EXPECT_EQ(picked.Find(b_), loud_.get());
  EXPECT_TRUE(picked.Find(a_)->IsNull());
  EXPECT_EQ(map_.Filter(Inventories{}).Size(), 0u);
}

TEST_F(BuffersTest, SendInfoReachesEveryBuffer) {
  // Undoes the silence from SetUp, so that both buffers can be held to the same text.
  quiet_->SetSilentMode(false);
  map_.SendInfo("The ground ", "shakes.");
  // The line feed comes before the colour code, and the two parts are joined with nothing between
  // them.
  EXPECT_EQ(quiet_->Text(), "\n\033[33mThe ground shakes.");
  EXPECT_EQ(loud_->Text(), "\n\033[33mThe ground shakes.");
}

}  // namespace
}  // namespace message
