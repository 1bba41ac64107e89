/*
 * Checks the login-style back-off of Throttle and the host part that PeerHost takes from a peer
 * string. Every call is given its time as an argument, so the tests step through minutes without
 * sleeping. Fail records a failure and returns the new delay, and Wait tells how much of it is
 * left.
 */
#include "frontend/internal/throttle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace frontend::internal {
namespace {

using namespace std::chrono_literals;
using Clock = Throttle::Clock;

TEST(Throttle, DelayDoublesFromOneSecondToTheCap) {
  Throttle t;
  const Clock::time_point start{};
  EXPECT_EQ(t.Wait("a", start), Clock::duration::zero());
  // The sixth delay would double to 32s, so the cap of 30s takes over there.
  const std::chrono::seconds want[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s};
  Clock::time_point now = start;
  for (const auto w : want) {
    EXPECT_EQ(t.Fail("a", now), w);
    EXPECT_EQ(t.Wait("a", now), w);
    EXPECT_EQ(t.Wait("a", now + w - 1ms), 1ms);
    EXPECT_EQ(t.Wait("a", now + w), Clock::duration::zero());
    now += w;
  }
  EXPECT_EQ(t.Wait("b", now), Clock::duration::zero());  // keys are apart
}

TEST(Throttle, FailuresAreForgottenAfterFifteenQuietMinutes) {
  Throttle t;
  Clock::time_point now{};
  for (int i = 0; i < 4; ++i) t.Fail("a", now);
  now += 15min - 1s;
  // The fifth failure in a row gives 16s, as 14m59s of quiet is still too short to forget.
  EXPECT_EQ(t.Fail("a", now), 16s);
  // Exactly 15 minutes is enough, so the count starts again at 1s.
  now += 15min;
  EXPECT_EQ(t.Fail("a", now), 1s);
}

TEST(Throttle, HoldsAtMostItsCapacityDroppingTheLeastRecent) {
  Throttle t(3);
  const Clock::time_point now{};
  for (const char* k : {"a", "b", "c"}) t.Fail(k, now);
  t.Fail("a", now);  // a is now the most recent
  t.Fail("d", now);  // b makes room
  EXPECT_EQ(t.Size(), 3u);
  EXPECT_EQ(t.Wait("b", now), Clock::duration::zero());
  EXPECT_EQ(t.Wait("a", now), 2s);
  EXPECT_EQ(t.Wait("c", now), 1s);
  EXPECT_EQ(t.Wait("d", now), 1s);

  Throttle big;
  // Distinct keys, more than the default capacity, so the size must stop at kCapacity.
  for (int i = 0; i < 10'500; ++i) big.Fail("198.51.100." + std::to_string(i), now);
  EXPECT_EQ(big.Size(), Throttle::kCapacity);
}

TEST(PeerHost, DropsThePort) {
  struct Case {
    std::string_view peer, host;
  };
  // Brackets go with the port, while an IPv6 zone such as %eth0 stays.
  const Case cases[] = {
      {"127.0.0.1:4001", "127.0.0.1"}, {"[::1]:5000", "::1"}, {"[fe80::1%eth0]:1", "fe80::1%eth0"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    EXPECT_EQ(PeerHost(c.peer), c.host);
  }
}

}  // namespace
}  // namespace frontend::internal
