#include "net/accept_backoff.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include <boost/asio/error.hpp>

#include "net/asio.hpp"

namespace net {
namespace {

using namespace std::chrono_literals;
using Clock = AcceptBackoff::Clock;

TEST(AcceptBackoff, ExhaustionErrors) {
  struct Case {
    const char* name;
    std::error_code ec;
    bool exhaustion, descriptors;
  };
  const Case cases[] = {
      {"process limit", net::ErrorCode(asio::error::no_descriptors), true, true},
      {"system limit", std::error_code(ENFILE, std::system_category()), true, true},
      {"no buffers", net::ErrorCode(asio::error::no_buffer_space), true, false},
      {"no memory", net::ErrorCode(asio::error::no_memory), true, false},
      // A peer that gave up before the accept: the next one may do fine.
      {"aborted", net::ErrorCode(asio::error::connection_aborted), false, false},
      {"none", std::error_code(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsExhaustion(c.ec), c.exhaustion);
    EXPECT_EQ(IsOutOfDescriptors(c.ec), c.descriptors);
  }
}

TEST(AcceptBackoff, WaitsDoubleToTheCapAndABurstIsLoggedOnceThenCounted) {
  const std::error_code ec(EMFILE, std::system_category());
  AcceptBackoff b;
  const Clock::time_point start{};
  EXPECT_FALSE(b.Succeeded(start));  // no burst yet: nothing to report

  const Clock::duration want[] = {100ms, 200ms, 400ms, 800ms, 1s, 1s, 1s};
  Clock::time_point now = start;
  // The wait doubles from 100ms; after 800ms the next would be 1.6s, so it is held at 1s. The
  // first failure alone announces the burst.
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const auto pause = b.Failed(ec, now);
    EXPECT_EQ(pause.wait, want[i]);
    EXPECT_EQ(pause.burstBegins, i == 0);
    now += pause.wait;
  }
  b.TurnedAway(2);
  b.TurnedAway(0);
  const auto burst = b.Succeeded(now);
  ASSERT_TRUE(burst);
  EXPECT_EQ(burst->first, ec);
  EXPECT_EQ(burst->failures, std::size(want));
  EXPECT_EQ(burst->turnedAway, 2u);
  // The length runs from the first failure to the success: 1.5s of growing waits plus three of 1s,
  // 4.5s in all.
  EXPECT_EQ(burst->length, now - start);

  // The next burst starts afresh.
  const auto again = b.Failed(ec, now);
  EXPECT_TRUE(again.burstBegins);
  EXPECT_EQ(again.wait, 100ms);
}

// The success that ends a burst comes with the next peer, which may be long
// after the descriptors came back: the burst lasted until the accept tried
// after its last failure, or until the success if that came sooner.
TEST(AcceptBackoff, ABurstLastsUntilTheRetryAfterItsLastFailure) {
  const std::error_code ec(EMFILE, std::system_category());
  const Clock::time_point start{};
  {
    AcceptBackoff b;
    b.Failed(ec, start);
    b.Failed(ec, start + 100ms);
    const auto burst = b.Succeeded(start + 30min);
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->length, 300ms);  // the second failure's wait was 200 ms
  }
  {
    AcceptBackoff b;
    b.Failed(ec, start);
    const auto burst = b.Succeeded(start + 40ms);  // shut down mid-wait, say
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->length, 40ms);
  }
}

}  // namespace
}  // namespace net
