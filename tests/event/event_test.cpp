#include "event/event.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>

#include "attr/attr.hpp"
#include "config/debug.hpp"
#include "event/internal/delay.hpp"
#include "logging/log.hpp"
#include "net/asio.hpp"
#include "support/config.hpp"

namespace {

using namespace std::chrono_literals;
using event::internal::Cancelled;
using event::internal::EventDelay;

TEST(EventDelay, WholeSecondsAtLeastOne) {
  struct Case {
    logging::Duration delay, jitter, want;
  };
  const Case cases[] = {
      {0s, 0s, 1s},
      {999ms, 0s, 1s},
      {1900ms, 0s, 1s},
      {-5s, 0s, 1s},
      {5s, 0s, 5s},
      {90s, 0s, 90s},
      {3s, 1s, 3s},
      {3s, 999ms, 3s},
      {3s, -10s, 3s},
      {2500ms, 1500ms, 2s},
      {0s, 1s, 1s},
      // A delay beyond what a clock can add saturates instead of wrapping round.
      {logging::Duration::max(), logging::Duration::max(), logging::Duration::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(logging::DurationText(c.delay) + " / " + logging::DurationText(c.jitter));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(EventDelay(c.delay, c.jitter), c.want);
  }
}

// The random part is drawn from 0 to jitter - 1 whole seconds: every value in
// that range turns up and nothing outside it.
TEST(EventDelay, JitterAddsZeroToJitterMinusOneSeconds) {
  struct Case {
    logging::Duration delay, jitter;
    std::set<logging::Duration> want;
  };
  const Case cases[] = {
      {3s, 2s, {3s, 4s}},
      {3s, 2900ms, {3s, 4s}},
      // Only a jitter of ten seconds: 0 to 9, and 0 becomes the one-second minimum.
      {0s, 10s, {1s, 2s, 3s, 4s, 5s, 6s, 7s, 8s, 9s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(logging::DurationText(c.jitter));
    std::set<logging::Duration> seen;
    for (int i = 0; i < 2000; ++i) seen.insert(EventDelay(c.delay, c.jitter));
    EXPECT_EQ(seen, c.want);
  }
}

TEST(EventChoice, BothHappenedIsEitherWithEqualChance) {
  EXPECT_FALSE(Cancelled(false, true));
  EXPECT_TRUE(Cancelled(true, false));
  int cancelled = 0;
  constexpr int kDraws = 4000;
  for (int i = 0; i < kDraws; ++i) cancelled += Cancelled(true, true) ? 1 : 0;
  // Far outside any plausible spread of a fair coin only if the choice is biased.
  EXPECT_GT(cancelled, kDraws * 4 / 10);
  EXPECT_LT(cancelled, kDraws * 6 / 10);
}

TEST(EventCancel, DumpLine) {
  EXPECT_EQ(event::Cancel::DumpLine(nullptr), "0x0 event.Cancel");
  asio::io_context ctx;
  event::Init(ctx);
  const auto c = event::Queue(attr::NewThing(), "x", 1s, 0s);
  EXPECT_EQ(event::Cancel::DumpLine(c.get()), logging::AddressText(c.get()) + " event.Cancel");
}

// Events on a context nobody runs: queued, never due, and dropped with it.
class IdleEvents : public ::testing::Test {
 protected:
  IdleEvents() { event::Init(ctx_); }
  const support::ScopedConfig restore_;
  asio::io_context ctx_;
};

TEST_F(IdleEvents, NameFromEveryNameAttributeInTurn) {
  config::Debug.Events = true;
  struct Case {
    std::vector<std::string> names;
    std::string want;
  };
  const Case cases[] = {
      {{}, "Unknown"}, {{"a ball"}, "a ball"}, {{""}, "Unknown"}, {{"a ball", ""}, "a ball"}, {{"a", "b"}, "b"},
  };
  for (const auto& c : cases) {
    const auto t = attr::NewThing();
    for (const auto& n : c.names) t->Add({attr::NewName(n)});
    logging::Capture log;
    event::Queue(t, "$ACTION " + t->UID(), 0s, 0s);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Event queued in 1s for " + t->String() + ": \"" + c.want +
                                                    "\" Input: \"$ACTION " + t->UID() + "\""});
  }
}

TEST_F(IdleEvents, PendingCountsUntilTheTaskEnds) {
  const auto before = event::Pending();
  const auto t = attr::NewThing();
  auto a = event::Queue(t, "a", 5s, 0s);
  auto b = event::Queue(t, "b", 5s, 0s);
  auto c = event::Queue(t, "c", 5s, 0s);
  EXPECT_EQ(event::Pending(), before + 3);
  a->Fire();
  b->Fire();
  b->Fire();  // a second firing does nothing
  EXPECT_TRUE(b->Fired());
  EXPECT_FALSE(c->Fired());
  // Fired, but the tasks have not woken yet.
  EXPECT_EQ(event::Pending(), before + 3);
  ctx_.poll();
  EXPECT_EQ(event::Pending(), before + 1);
  // Dropping the handle does not call the event off.
  c.reset();
  EXPECT_EQ(event::Pending(), before + 1);
  {
    asio::io_context other;  // an event whose context goes away is no longer pending
    event::Init(other);
    event::Queue(t, "d", 5s, 0s);
    EXPECT_EQ(event::Pending(), before + 2);
  }
  EXPECT_EQ(event::Pending(), before + 1);
}

TEST_F(IdleEvents, NoLogLinesWithoutTheSwitch) {
  config::Debug.Events = false;
  logging::Capture log;
  const auto t = attr::NewThing({attr::NewName("a ball")});
  event::Queue(t, "a", 1s, 0s)->Fire();
  ctx_.poll();
  EXPECT_TRUE(log.Lines().empty());
}

// Events on a context run by a worker thread, with the scripted commands
// recorded. These wait for real timers (one second at least), so they are few.
class RunningEvents : public ::testing::Test {
 protected:
  RunningEvents() {
    event::Init(ctx_);
    event::SetScript([this](const std::shared_ptr<has::Thing>& t, std::string_view input) {
      if (input == "boom") throw std::runtime_error("the script failed");
      std::lock_guard lock(mu_);
      runs_.emplace_back(t->UID() + " " + std::string(input));
      changed_.notify_all();
    });
    worker_ = std::thread([this] { ctx_.run(); });
  }
  ~RunningEvents() override {
    work_.reset();
    ctx_.stop();
    worker_.join();
    event::SetScript(nullptr);
  }

  // Waits until n commands have run; the bound only stops a hang.
  std::vector<std::string> waitForRuns(std::size_t n) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, 20s, [&] { return runs_.size() >= n; });
    return runs_;
  }

  static void waitForIdle(std::int64_t pending) {
    for (int i = 0; i < 2000 && event::Pending() > pending; ++i) std::this_thread::sleep_for(10ms);
  }

  const support::ScopedConfig restore_;
  asio::io_context ctx_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(ctx_);
  std::thread worker_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> runs_;  // guarded by mu_
};

TEST_F(RunningEvents, DeliveredAfterTheDelay) {
  config::Debug.Events = true;
  logging::Capture log;
  const auto before = event::Pending();
  const auto t = attr::NewThing({attr::NewName("a clock")});
  const auto c = event::Queue(t, "$ACTION " + t->UID(), 999ms, 0s);
  EXPECT_EQ(waitForRuns(1), std::vector<std::string>{t->UID() + " $ACTION " + t->UID()});
  waitForIdle(before);
  EXPECT_EQ(event::Pending(), before);
  const std::string about = t->String() + ": \"a clock\" Input: \"$ACTION " + t->UID() + "\"";
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Event queued in 1s for " + about, "Event delivered for " + about}));
  // Firing the handle of a delivered event changes nothing.
  c->Fire();
  EXPECT_TRUE(c->Fired());
}

TEST_F(RunningEvents, CancelledBeforeTheDelayNeverRuns) {
  config::Debug.Events = true;
  logging::Capture log;
  const auto before = event::Pending();
  const auto t = attr::NewThing({attr::NewName("a clock")});
  event::Queue(t, "$RESET", 1s, 0s)->Fire();
  waitForIdle(before);
  EXPECT_EQ(event::Pending(), before);
  const std::string about = t->String() + ": \"a clock\" Input: \"$RESET\"";
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Event queued in 1s for " + about, "Event cancelled for " + about}));
  // Long enough for the timer to have expired, had it not been stopped.
  std::this_thread::sleep_for(1500ms);
  std::lock_guard lock(mu_);
  EXPECT_TRUE(runs_.empty());
}

TEST_F(RunningEvents, AFailingScriptIsContained) {
  config::Debug.Panic = false;
  logging::Capture log;
  const auto t = attr::NewThing({attr::NewName("a bomb")});
  event::Queue(t, "boom", 0s, 0s);
  event::Queue(t, "after", 0s, 0s);
  // The worker survives the failure and delivers the next event.
  EXPECT_EQ(waitForRuns(1), std::vector<std::string>{t->UID() + " after"});
  waitForIdle(0);
  const auto lines = log.Lines();
  const auto at =
      std::find(lines.begin(), lines.end(), "EVENT PANICKED " + t->String() + ": \"a bomb\" Input: \"boom\"");
  ASSERT_NE(at, lines.end()) << ::testing::PrintToString(lines);
  ASSERT_NE(std::next(at), lines.end());
  EXPECT_EQ(std::next(at)->rfind("the script failed: \n\t", 0), 0u) << *std::next(at);
}

}  // namespace

namespace {

// With the panic switch the failure is not caught: it leaves the thread that
// runs the context, which in the server ends the process.
TEST(EventPanic, NotCaughtWithThePanicSwitch) {
  asio::io_context ctx;
  event::Init(ctx);
  event::SetScript([](const std::shared_ptr<has::Thing>&, std::string_view) { throw std::runtime_error("boom"); });
  const support::ScopedConfig restore;
  config::Debug.Panic = true;
  logging::Capture log;
  event::Queue(attr::NewThing(), "boom", 0s, 0s);
  EXPECT_THROW(ctx.run(), std::runtime_error);
  EXPECT_TRUE(log.Lines().empty());
  event::SetScript(nullptr);
}

}  // namespace
