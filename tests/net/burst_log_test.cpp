#include "net/burst_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "logging/log.hpp"

namespace net {
namespace {

using namespace std::chrono_literals;
using Clock = BurstCounter::Clock;

TEST(BurstCounter, TheFirstOfABurstIsLoggedTheRestCountedUntilItsWindowEnds) {
  BurstCounter c;
  const Clock::time_point t0{};
  EXPECT_TRUE(c.Count("Refused", "192.0.2.1", t0));
  for (int i = 0; i < 1234; ++i) EXPECT_FALSE(c.Count("Refused", "192.0.2.1", t0 + 1s));
  // Another kind, another address: bursts of their own.
  EXPECT_TRUE(c.Count("Failed", "192.0.2.1", t0 + 2s));
  EXPECT_TRUE(c.Count("Refused", "192.0.2.2", t0 + 3s));
  EXPECT_EQ(c.NextEnd(), t0 + 10s);

  EXPECT_TRUE(c.TakeEnded(t0 + 9s).empty());
  const auto ended = c.TakeEnded(t0 + 12s);
  ASSERT_EQ(ended.size(), 1u);  // a burst of one line has nothing to add
  EXPECT_EQ(ended[0].kind, "Refused");
  EXPECT_EQ(ended[0].address, "192.0.2.1");
  EXPECT_EQ(ended[0].more, 1234u);
  EXPECT_EQ(c.Open(), 1u);
  EXPECT_EQ(c.NextEnd(), t0 + 13s);
  // A new burst begins with a logged line again.
  EXPECT_TRUE(c.Count("Refused", "192.0.2.1", t0 + 12s));
}

// However many addresses flood, the bursts stay bounded: past the bound the
// addresses share one burst per kind.
TEST(BurstCounter, BoundedPerKindPastTheMostBursts) {
  BurstCounter c;
  const Clock::time_point t0{};
  for (std::size_t i = 0; i < BurstCounter::kMostBursts; ++i) c.Count("Refused", std::to_string(i), t0);
  EXPECT_TRUE(c.Count("Refused", "one too many", t0));
  EXPECT_FALSE(c.Count("Refused", "and another", t0));
  EXPECT_FALSE(c.Count("Refused", "0", t0));  // still its own burst
  EXPECT_EQ(c.Open(), BurstCounter::kMostBursts + 1);
  const auto ended = c.TakeEnded(t0 + 10s);
  EXPECT_EQ(c.Open(), 0u);
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0].address, "0");
  EXPECT_EQ(ended[1].address, BurstCounter::kOtherAddresses);
  EXPECT_EQ(ended[1].more, 1u);
}

TEST(GroupedCount, Cases) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {1234, "1,234"}, {123456, "123,456"}, {1234567, "1,234,567"}};
  for (const auto& [n, want] : cases) EXPECT_EQ(GroupedCount(n), want);
}

// The summary comes from the log's own timer when the window ends, with no
// further line to wait for.
TEST(BurstLog, SumsUpABurstWhenItsWindowEnds) {
  logging::Capture log;
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread runner([&io] { io.run(); });
  {
    BurstLog b(io.get_executor());
    for (int i = 0; i < 1500; ++i) b.Printf("Web request refused", "127.0.0.1", "Web request refused: 127.0.0.1:%d", i);
    const auto deadline = Clock::now() + BurstCounter::kWindow + 20s;
    const std::string summary = "Web request refused: ... and 1,499 more from 127.0.0.1 in the last 10 s";
    while (Clock::now() < deadline) {
      const auto lines = log.Lines();
      if (std::find(lines.begin(), lines.end(), summary) != lines.end()) break;
      std::this_thread::sleep_for(20ms);
    }
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Web request refused: 127.0.0.1:0");
    EXPECT_EQ(lines[1], summary);
  }
  work.reset();
  io.stop();
  runner.join();
}

}  // namespace
}  // namespace net
