/*
 * Checks the message buffer from filling to delivery, then the pool that buffers come from and
 * return to. Sends and appends build up text, Deliver hands it to the writers in one piece and
 * empties the buffer, and the omitLF flag decides how the output starts. The pool tests rely on
 * InitPool having run with the wanted MaxPlayers, because it fixes the capacity and starts every
 * thread's pool afresh. Pool sizes are those of the calling thread, so where a buffer is released
 * matters.
 */
#include "message/buffer.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <atomic>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/server.hpp"
#include "logging/log.hpp"
#include "support/config.hpp"
#include "support/writer.hpp"

namespace message {
namespace {

// A buffer as a command gets it: the actor's has omitLF set.
std::unique_ptr<Buffer> newBuffer(bool omitLF) {
  auto b = AcquireBuffer();
  b->SetOmitLF(omitLF);
  return b;
}

// What one delivery writes, or nullopt when nothing is written.
std::optional<std::string> deliver(Buffer& b) {
  support::FakeWriter w;
  b.Deliver(w);
  const auto writes = w.Writes();
  EXPECT_LE(writes.size(), 1u);
  // No write and a write of the empty text are different results: the first gives nullopt, the
  // second an empty string.
  if (writes.empty()) return std::nullopt;
  return writes.front();
}

TEST(Buffer, SendJoinsTextsIntoOneMessage) {
  auto b = newBuffer(true);
  b->Send("You see ", "a ball", " here.");
  // Len counts messages, not pieces or bytes: the three pieces above make one message, joined
  // without blanks.
  EXPECT_EQ(b->Len(), 1);
  EXPECT_EQ(b->Text(), "You see a ball here.");
  b->Send("Second");
  EXPECT_EQ(b->Len(), 2);
  EXPECT_EQ(b->Text(), "You see a ball here.\nSecond");
}

TEST(Buffer, DeliveryTable) {
  struct Case {
    const char* name;
    bool omitLF;
    void (*fill)(Buffer&);
    std::optional<std::string> want;
  };
  // With omitLF clear, the output starts with a colour reset and a line break. With it set there
  // is no break, and the reset comes only before a plain first message, as a coloured one brings
  // its own code. An empty buffer still causes a write when omitLF is set, and none when it is
  // clear.
  const Case cases[] = {
      {"omitLF clear, two messages", false,
       [](Buffer& b) {
         b.Send("A");
         b.Send("B");
       },
       "\033[0m\nA\nB\n"},
      {"omitLF clear, info", false, [](Buffer& b) { b.SendInfo("X"); }, "\033[0m\n\033[33mX\n"},
      {"omitLF set, plain first", true,
       [](Buffer& b) {
         b.Send("A");
         b.Send("B");
       },
       "\033[0mA\nB\n"},
      {"omitLF set, coloured first", true,
       [](Buffer& b) {
         b.SendBad("Eh?");
         b.Send("B");
       },
       "\033[31mEh?\nB\n"},
      {"omitLF set, bad alone", true, [](Buffer& b) { b.SendBad("Eh?"); }, "\033[31mEh?\n"},
      {"omitLF set, good then info", true,
       [](Buffer& b) {
         b.SendGood("G");
         b.SendInfo("I");
       },
       "\033[32mG\n\033[33mI\n"},
      {"omitLF set, no message", true, [](Buffer&) {}, ""},
      {"omitLF clear, no message", false, [](Buffer&) {}, std::nullopt},
      // An empty first message leaves nothing to put the reset in front of.
      {"omitLF set, empty message", true, [](Buffer& b) { b.Send(""); }, "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = newBuffer(c.omitLF);
    c.fill(*b);
    EXPECT_EQ(deliver(*b), c.want);
    // Delivery empties the buffer and keeps the flags.
    EXPECT_EQ(b->Len(), 0);
    EXPECT_EQ(b->Text(), "");
    EXPECT_EQ(b->OmitLF(), c.omitLF);
  }
}

TEST(Buffer, ContinuesAfterDelivery) {
  auto b = newBuffer(true);
  b->Send("first");
  deliver(*b);
  b->Send("second");
  // The flag outlasts the first delivery, so the second again starts with the reset and no line
  // break.
  EXPECT_EQ(deliver(*b), "\033[0msecond\n");
  EXPECT_EQ(deliver(*b), "");  // an actor always gets its prompt
}

TEST(Buffer, AppendRules) {
  {
    SCOPED_TRACE("after Send of the empty text");
    auto b = newBuffer(true);
    b->Send("T");
    b->Send("");
    b->Append("D1");
    b->Append("D2");
    // D1 fills the empty second message without a blank before it, D2 is set off by one, and
    // neither adds to the count.
    EXPECT_EQ(b->Text(), "T\nD1 D2");
    EXPECT_EQ(b->Len(), 2);
  }
  {
    SCOPED_TRACE("empty buffer, omitLF clear");
    auto b = newBuffer(false);
    b->Append("X");
    // With omitLF clear, appending to an empty buffer puts a line break into the text itself, yet
    // this counts as one message.
    EXPECT_EQ(b->Text(), "\nX");
    EXPECT_EQ(b->Len(), 1);
  }
  {
    SCOPED_TRACE("empty buffer, omitLF set");
    auto b = newBuffer(true);
    b->Append("X", "Y");
    b->Append("Z");
    EXPECT_EQ(b->Text(), "XY Z");
    EXPECT_EQ(b->Len(), 1);
  }
  {
    SCOPED_TRACE("after an empty first message, nothing to separate from");
    auto b = newBuffer(true);
    b->Send("");
    b->Append("X");
    EXPECT_EQ(b->Text(), "X");
    EXPECT_EQ(b->Len(), 1);
  }
  {
    SCOPED_TRACE("after a coloured message");
    auto b = newBuffer(false);
    b->SendInfo("I");
    b->Append("more");
    EXPECT_EQ(deliver(*b), "\033[0m\n\033[33mI more\n");
  }
}

TEST(Buffer, SilentModeDropsEverySend) {
  auto b = newBuffer(true);
  b->SetSilentMode(true);
  b->Send("a");
  b->SendGood("b");
  b->SendBad("c");
  b->SendInfo("d");
  b->Append("e");
  EXPECT_EQ(b->Text(), "");
  EXPECT_EQ(b->Len(), 0);
  // What was sent in silent mode is dropped, not held back, so only the next text appears.
  b->SetSilentMode(false);
  b->Send("heard");
  EXPECT_EQ(b->Text(), "heard");
}

TEST(Buffer, DeliverToSeveralWritersGivesEachTheSameBytes) {
  auto b = newBuffer(false);
  b->SendGood("You win.");
  support::FakeWriter w1, w2, w3;
  has::Writer* writers[] = {&w1, &w2, &w3};
  // The array converts to the span of writers that this overload takes.
  b->Deliver(writers);
  const std::string want = "\033[0m\n\033[32mYou win.\n";
  auto first = w1.Writes();
  ASSERT_EQ(first, std::vector<std::string>{want});
  first.front() += "\033[35m>";  // a player's writer adds its prompt to what it got
  EXPECT_EQ(w2.Writes(), std::vector<std::string>{want});
  EXPECT_EQ(w3.Writes(), std::vector<std::string>{want});
  EXPECT_EQ(b->Len(), 0);

  b->Send("nobody hears");
  b->Deliver(std::span<has::Writer* const>{});
  EXPECT_EQ(b->Text(), "");  // emptied even without writers
}

TEST(Buffer, NullBufferDoesNothing) {
  Buffer* null = Buffer::Null();
  ASSERT_TRUE(null->IsNull());
  // Every caller gets the same object, so a flag or text that stuck to it would show up for all
  // the others. That is why the setters must have no effect either.
  EXPECT_EQ(null, Buffer::Null());
  null->SetOmitLF(true);
  null->SetSilentMode(true);
  null->Send("a");
  null->SendGood("b");
  null->SendBad("c");
  null->SendInfo("d");
  null->Append("e");
  EXPECT_FALSE(null->OmitLF());
  EXPECT_FALSE(null->SilentMode());
  EXPECT_EQ(null->Len(), 0);
  EXPECT_EQ(null->Text(), "");
  support::FakeWriter w;
  null->Deliver(w);
  has::Writer* writers[] = {&w, &w};
  null->Deliver(writers);
  EXPECT_TRUE(w.Writes().empty());
  ReleaseBuffer(nullptr);  // ignored
}

// The pool is process-wide: each test sets the capacity it needs.
class Pool : public ::testing::Test {
 protected:
  void init(std::int64_t maxPlayers) {
    // MaxPlayers has to be set before InitPool, which works out the capacity from it. The lines
    // are copied out while the Capture still exists.
    config::Server.MaxPlayers = maxPlayers;
    logging::Capture capture;
    InitPool();
    lines_ = capture.Lines();
  }
  // As a fixture member it is made before the test body changes MaxPlayers, and destroyed after
  // the body ends.
  const support::ScopedConfig restore_;
  std::vector<std::string> lines_;
};

// The processors this process may use, as its affinity mask tells.
std::size_t processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  return static_cast<std::size_t>(CPU_COUNT(&set));
}

TEST_F(Pool, CapacityFollowsMaxPlayersAndProcessors) {
  struct Case {
    std::int64_t maxPlayers;
    std::size_t perProcessor;
  };
  // The share goes up in steps and is rounded down; the figures fit 4 buffers for each full 128
  // players. So 1024 gives 8 * 4 = 32, 255 gives 1 * 4 = 4, and 127 gives none.
  const Case cases[] = {{1024, 32}, {100, 0}, {127, 0}, {128, 4}, {255, 4}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxPlayers);
    init(c.maxPlayers);
    const std::size_t want = c.perProcessor * processors();
    EXPECT_EQ(PoolCapacity(), want);
    EXPECT_EQ(PoolShare(), c.perProcessor);
    EXPECT_EQ(PoolSize(), 0u);
    EXPECT_EQ(lines_, std::vector<std::string>{"Allocated pool for " + std::to_string(want) + " buffers"});
  }
}

// A process held to fewer processors than the machine has (taskset, a cpuset)
// sizes its pool by the processors it may use.
TEST_F(Pool, CapacityCountsOnlyTheProcessorsThisProcessMayUse) {
  cpu_set_t saved;
  CPU_ZERO(&saved);
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  // Processor 0 may be outside the allowed set, so the test takes the first one that the mask
  // permits.
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // The pool must be set up while the mask is narrowed, since the processors are counted here.
  init(1024);
  // The mask belongs to the thread and would otherwise carry over into later tests.
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  // One processor times a share of 32.
  EXPECT_EQ(PoolCapacity(), 32u);
  EXPECT_EQ(lines_, std::vector<std::string>{"Allocated pool for 32 buffers"});
}

TEST_F(Pool, ReusesReleasedBuffersEmptyAndClear) {
  init(1024);
  auto b = AcquireBuffer();
  b->SetOmitLF(true);
  b->SetSilentMode(true);
  b->SetSilentMode(false);
  // Silent mode has to be off for this Send, or the buffer would go back with no text to clear. It
  // is turned on again below so that the flag is left over too.
  b->Send("left over");
  b->SetSilentMode(true);
  // The address is noted before the move, which leaves b null.
  Buffer* const raw = b.get();
  ReleaseBuffer(std::move(b));
  EXPECT_EQ(PoolSize(), 1u);

  auto again = AcquireBuffer();
  EXPECT_EQ(again.get(), raw);
  EXPECT_EQ(PoolSize(), 0u);
  EXPECT_EQ(again->Text(), "");
  EXPECT_EQ(again->Len(), 0);
  EXPECT_FALSE(again->OmitLF());
  EXPECT_FALSE(again->SilentMode());
  EXPECT_FALSE(again->IsNull());
}

// A thread's pool holds its share: one processor's.
TEST_F(Pool, FullPoolDropsAndEmptyPoolMakes) {
  init(128);
  const std::size_t share = PoolShare();
  ASSERT_EQ(share, 4u);
  std::vector<std::unique_ptr<Buffer>> held;
  // All 7 buffers are held at once, so none can be a reuse of another. Releasing them fills the
  // share of 4 and the other 3 are dropped.
  for (std::size_t i = 0; i < share + 3; ++i) held.push_back(AcquireBuffer());
  for (auto& b : held) ReleaseBuffer(std::move(b));
  EXPECT_EQ(PoolSize(), share);

  // Below 128 players the share is zero, yet AcquireBuffer must still make a buffer.
  init(100);
  auto b = AcquireBuffer();
  ASSERT_NE(b, nullptr);
  ReleaseBuffer(std::move(b));
  EXPECT_EQ(PoolSize(), 0u);  // never holds a buffer
}

// Each thread reuses its own buffers, whatever the others do; a buffer taken on
// one thread and given back on another joins the second's pool. A new
// generation (InitPool) empties a pool that a thread kept from before.
TEST_F(Pool, EachThreadKeepsItsOwn) {
  init(128);
  std::vector<std::thread> threads;
  std::atomic<int> reused{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&reused] {
      Buffer* last = nullptr;
      for (int i = 0; i < 2000; ++i) {
        auto b = AcquireBuffer();
        // The old pointer is only compared, never followed. It is null in the first round, so each
        // thread can count at most 1999 of its 2000 rounds.
        if (b.get() == last) reused++;
        b->Send("x");
        last = b.get();
        ReleaseBuffer(std::move(b));
      }
      EXPECT_EQ(PoolSize(), 1u);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(reused.load(), 4 * 1999);

  auto carried = AcquireBuffer();
  std::thread([&carried] {
    ReleaseBuffer(std::move(carried));
    // The buffer was acquired on the main thread but counts in the pool of the thread that
    // releases it.
    EXPECT_EQ(PoolSize(), 1u);
    auto again = AcquireBuffer();
    EXPECT_EQ(PoolSize(), 0u);
    ReleaseBuffer(std::move(again));
  }).join();

  ReleaseBuffer(AcquireBuffer());
  EXPECT_EQ(PoolSize(), 1u);
  // The same capacity as before, so it is the new call and not a smaller limit that empties the
  // pool.
  init(128);
  EXPECT_EQ(PoolSize(), 0u);
}

}  // namespace
}  // namespace message
