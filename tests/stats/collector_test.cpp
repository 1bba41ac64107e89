/*
 * Checks size scaling, the layout of the statistics line, and the collection that logs that line
 * at a set rate. Scaling supplies the memory figures, FormatLine compares a Sample with the
 * Figures of the line before and updates them, and Start logs a first line and then one per timer
 * tick. The player list and the live task count are shared by the whole process, so tests that add
 * a player also remove it, and the exact player counts expected here need a list that starts
 * empty.
 */
#include "stats/collector.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <limits>
#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "config/stats.hpp"
#include "logging/log.hpp"
#include "metrics/tasks.hpp"
#include "net/asio.hpp"
#include "players/players.hpp"
#include "stats/internal/collect.hpp"
#include "support/config.hpp"

namespace stats {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

TEST(Scale, Units) {
  struct Case {
    std::int64_t in;
    std::int64_t value;
    std::string unit;
  };
  // Units step by 1024 and the value is cut towards zero, not rounded: 3'500'000 / 1'048'576 is
  // 3.33, so 3 Mb, and its negative gives -3. The minimum is the delicate input, as its magnitude,
  // 2^63, does not fit in an int64; it still has to come out as -8 Eb.
  const Case cases[] = {
      {0, 0, "b"},
      {1023, 1023, "b"},
      {1024, 1, "kb"},
      {2047, 1, "kb"},
      {3'500'000, 3, "Mb"},
      {-1, -1, "b"},
      {-2048, -2, "kb"},
      {-3'500'000, -3, "Mb"},
      {std::int64_t{1} << 40, 1, "Tb"},
      {std::numeric_limits<std::int64_t>::max(), 7, "Eb"},
      {std::numeric_limits<std::int64_t>::min(), -8, "Eb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const Scaled s = Scale(c.in);
    EXPECT_EQ(s.value, c.value);
    EXPECT_EQ(s.unit, c.unit);
    // Negative inputs have no unsigned counterpart; for the rest both functions must agree.
    if (c.in >= 0) {
      const Scaled u = Uscale(static_cast<std::uint64_t>(c.in));
      EXPECT_EQ(u.value, c.value);
      EXPECT_EQ(u.unit, c.unit);
    }
  }
  const Scaled top = Uscale(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(top.value, 15);
  EXPECT_EQ(top.unit, std::string("Eb"));
}

// One Figures object runs through all three calls, because FormatLine stores the new values in it
// after computing the changes. Each expected line therefore depends on the calls before it.
TEST(StatsLine, FormatsChangesAgainstThePreviousLine) {
  internal::Figures previous;
  internal::Sample now{.inuse = 3'500'000, .heapObjects = 1234, .tasks = 5, .players = 3, .things = 42};
  // The first line's changes are the absolute values.
  EXPECT_EQ(internal::FormatLine(previous, now),
            "U[   3Mb    +3Mb] O[          1234     +1234] T[            42       +42] "
            "G[     5     +5] P 3/3");
  EXPECT_EQ(previous.inuse, 3'500'000u);
  EXPECT_EQ(previous.heapObjects, 1234u);
  EXPECT_EQ(previous.tasks, 5);
  EXPECT_EQ(previous.thingCount, 42u);
  EXPECT_EQ(previous.maxPlayers, 3);

  // Everything went down: the changes are negative, the player maximum stays.
  now = {.inuse = 3'500'000 - 2048, .heapObjects = 1000, .tasks = 2, .players = 0, .things = 40};
  // The change is scaled on its own, not taken from the two printed totals: both lines show 3Mb,
  // yet the difference of 2048 bytes prints as -2kb.
  EXPECT_EQ(internal::FormatLine(previous, now),
            "U[   3Mb    -2kb] O[          1000      -234] T[            40        -2] "
            "G[     2     -3] P 0/3");

  now = {.inuse = 100, .heapObjects = 1000, .tasks = 2, .players = 4, .things = 40};
  // An unchanged figure prints as +0, and four players beat the earlier maximum of three, so both
  // player numbers rise.
  EXPECT_EQ(internal::FormatLine(previous, now),
            "U[ 100b     -3Mb] O[          1000        +0] T[            40        +0] "
            "G[     2     +0] P 4/4");
}

TEST(StatsLine, MeasureReadsTheProcess) {
  logging::Capture quiet;
  const auto player = attr::NewThing();
  players::Add(player);
  const internal::Sample s = internal::Measure();
  EXPECT_GT(s.inuse, 0u);
  EXPECT_EQ(s.players, 1);
  EXPECT_GE(s.things, 1u);
  // A TaskCount counts as one live task while it exists, so the second measurement must be exactly
  // one higher than the first.
  metrics::TaskCount task;
  EXPECT_EQ(internal::Measure().tasks, s.tasks + 1);
  players::Remove(player);
}

class Collection : public ::testing::Test {
 protected:
  // Declared first, so it saves the settings before a test body changes them and is destroyed
  // last, after the context with its pending timer is gone.
  const support::ScopedConfig restore_;
  asio::io_context context_;
};

TEST_F(Collection, RateZeroDisablesIt) {
  for (const auto rate : {logging::Duration::zero(), logging::Duration(-1s)}) {
    config::Stats.Rate = rate;
    logging::Capture capture;
    Start(context_);
    EXPECT_EQ(capture.Lines(), Lines{"Stats collection disabled"});
    EXPECT_EQ(context_.poll(), 0u);  // no timer was set
  }
}

bool isStatsLine(const std::string& line) {
  return line.starts_with("U[") && line.find("] O[") != std::string::npos && line.find(" P ") != std::string::npos;
}

// The G[...] figure of a statistics line: the number of tasks.
std::int64_t tasksOf(const std::string& line) {
  // The task count is right-aligned in the six characters after the bracket, as in "G[     5
  // +5]"; stoll skips the leading blanks. A line without the field gives -1.
  const auto at = line.find("G[");
  return at == std::string::npos ? -1 : std::stoll(line.substr(at + 2, 6));
}

TEST_F(Collection, FirstLineAtOnceThenOnePerTick) {
  config::Stats.Rate = 20ms;
  // With GC on, a reclaim line is expected once the last player has left, but not at the start or
  // while a player is present.
  config::Stats.GC = true;
  logging::Capture capture;
  const auto tasksBefore = metrics::TaskCount::Live();
  Start(context_);
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(isStatsLine(lines[0])) << lines[0];
  EXPECT_NE(lines[0].find("P 0/0"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "Stats collection started, frequency: 20ms");
  // The first line comes before the statistics task starts; the task counts from
  // then on.
  EXPECT_EQ(tasksOf(lines[0]), tasksBefore) << lines[0];
  EXPECT_EQ(metrics::TaskCount::Live(), tasksBefore + 1);

  const auto player = attr::NewThing();
  players::Add(player);
  // run_one blocks until one handler has run, so each call stands for one tick and the test needs
  // no sleep of its own.
  ASSERT_EQ(context_.run_one(), 1u);  // the first tick
  lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(isStatsLine(lines[2])) << lines[2];
  EXPECT_NE(lines[2].find("P 1/1"), std::string::npos) << lines[2];
  EXPECT_EQ(tasksOf(lines[2]), tasksBefore + 1) << lines[2];

  players::Remove(player);
  ASSERT_EQ(context_.run_one(), 1u);
  lines = capture.Lines();
  ASSERT_EQ(lines.size(), 5u);  // the reclaim line, then the tick
  EXPECT_TRUE(lines[3].starts_with("Last one out")) << lines[3];
  // Nobody is left, but the maximum of one player seen at the previous tick is kept.
  EXPECT_NE(lines[4].find("P 0/1"), std::string::npos) << lines[4];
}

// The context is never run here, so the 90 second timer does not delay the test; only the two
// lines written by Start itself matter.
TEST_F(Collection, FrequencyIsWrittenAsADuration) {
  config::Stats.Rate = 90s;
  logging::Capture capture;
  Start(context_);
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Stats collection started, frequency: 1m30s");
}

}  // namespace
}  // namespace stats
