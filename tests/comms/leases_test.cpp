/*
 * A fixed number of slots is handed out and given back through a counter that refuses, rather than
 * waits, when it is full.
 */
#include "comms/internal/leases.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace comms::internal {
namespace {

TEST(Leases, FullPoolRefusesUntilASlotIsGivenBack) {
  Leases l(2);
  EXPECT_TRUE(l.TryAcquire());
  EXPECT_TRUE(l.TryAcquire());
  EXPECT_FALSE(l.TryAcquire());
  EXPECT_EQ(l.InUse(), 2);  // a refusal takes nothing
  l.Release();
  EXPECT_TRUE(l.TryAcquire());
  EXPECT_FALSE(l.TryAcquire());
}

TEST(Leases, ZeroAndNegativeCapacityRefuseEveryone) {
  for (const std::int64_t capacity : {0, -5}) {
    SCOPED_TRACE(capacity);
    Leases l(capacity);
    EXPECT_EQ(l.Capacity(), 0);
    EXPECT_FALSE(l.TryAcquire());
    EXPECT_EQ(l.InUse(), 0);
  }
}

TEST(Leases, ConcurrentTakersNeverExceedTheCapacity) {
  constexpr int kCapacity = 7;
  Leases l(kCapacity);
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  // Eight threads make 8000 attempts on 7 slots and none gives one back, so exactly 7 succeed. An
  // eighth grant would mean that testing the count and raising it are not one atomic step.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        if (l.TryAcquire()) granted.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(granted.load(), kCapacity);
  EXPECT_EQ(l.InUse(), kCapacity);
}

}  // namespace
}  // namespace comms::internal
