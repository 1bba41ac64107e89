#include "locks/mutex.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace locks {
namespace {

// Whether another thread can take the lock right now. A thread of its own, since
// trying a mutex that the caller holds is undefined.
template <class M>
bool freeElsewhere(M& mu) {
  bool taken = false;
  std::thread([&] {
    if (mu.TryLock()) {
      mu.Unlock();
      taken = true;
    }
  }).join();
  return taken;
}

bool readableElsewhere(SharedMutex& mu) {
  bool taken = false;
  std::thread([&] {
    if (mu.TryLockShared()) {
      mu.UnlockShared();
      taken = true;
    }
  }).join();
  return taken;
}

TEST(MutexLock, HoldsForItsScopeAndLetsGoEarly) {
  Mutex mu;
  {
    MutexLock lock(mu);
    EXPECT_FALSE(freeElsewhere(mu));
    lock.Unlock();
    EXPECT_TRUE(freeElsewhere(mu));
    lock.Lock();
    EXPECT_FALSE(freeElsewhere(mu));
  }
  EXPECT_TRUE(freeElsewhere(mu));
  {
    // Let go early and not taken again: the scope's end must not let go twice.
    MutexLock lock(mu);
    lock.Unlock();
  }
  EXPECT_TRUE(freeElsewhere(mu));
}

TEST(SharedMutex, ReadersShareWritersExclude) {
  SharedMutex mu;
  {
    ReaderLock lock(mu);
    EXPECT_TRUE(readableElsewhere(mu));
    EXPECT_FALSE(freeElsewhere(mu));
  }
  {
    WriterLock lock(mu);
    EXPECT_FALSE(readableElsewhere(mu));
    EXPECT_FALSE(freeElsewhere(mu));
  }
  EXPECT_TRUE(freeElsewhere(mu));
}

TEST(CondVar, WaitReturnsHoldingTheLockWithTheNews) {
  Mutex mu;
  CondVar wake;
  bool ready = false;
  int value = 0;
  bool heldAfterWait = false;
  std::thread waiter([&] {
    MutexLock lock(mu);
    while (!ready) wake.Wait(mu);
    heldAfterWait = !freeElsewhere(mu);
    value *= 2;
  });
  {
    MutexLock lock(mu);
    value = 21;
    ready = true;
  }
  wake.NotifyOne();
  waiter.join();
  EXPECT_TRUE(heldAfterWait);
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(freeElsewhere(mu));
}

TEST(CondVar, WaitUntilAPassedDeadlineTimesOutStillHolding) {
  Mutex mu;
  CondVar wake;
  {
    MutexLock lock(mu);
    EXPECT_FALSE(wake.WaitUntil(mu, std::chrono::steady_clock::now() - std::chrono::seconds(1)));
    EXPECT_FALSE(freeElsewhere(mu));
  }
  EXPECT_TRUE(freeElsewhere(mu));
}

}  // namespace
}  // namespace locks
