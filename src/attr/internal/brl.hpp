#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "locks/annotations.hpp"
#include "platform/block_profile.hpp"

// An inventory's lock and its lock ID.
namespace attr::internal {

// BRL is the design's name for an inventory's lock: an exclusive, non-re-entrant
// mutex together with the lock ID that fixes its place in the lock order.
// Several BRLs are only ever taken in ascending ID order (attr::LockSet), which
// is what rules out deadlock.
//
// To the lock analysis a BRL is a lock like any other, and Inventory's Lock and
// Unlock say that they take and release their own. That is as far as it can
// follow: what a BRL guards is everything inside its inventory at any depth,
// found at run time by walking up to the outermost inventory, and LockSet takes a
// set of them chosen and ordered at run time through has::Inventory. Neither is
// a lock the analysis can name, so the inventories' contents, the timers' cancel
// handles and whatever else "runs under the inventory locks" carry no GUARDED_BY:
// the lock order, the rule for a handler that needs another lock, and TSan are
// what hold them.
class CAPABILITY("mutex") BRL {
 public:
  explicit BRL(std::uint64_t lockID) : lockID_(lockID) {}
  BRL(const BRL&) = delete;
  BRL& operator=(const BRL&) = delete;

  // Waits while another task holds the lock. A holder must not call it again.
  void Lock() ACQUIRE() {
    if (platform::BlockRecording()) [[unlikely]] {
      lockRecordingWait();
      return;
    }
    // A command holds a place's lock for microseconds, and the thread that waits
    // serves every other connection of its processor: a short spin costs less
    // than going to sleep and being woken.
    for (int i = 0; i < kSpins; ++i) {
      if (mu_.try_lock()) return;
      pause();
    }
    mu_.lock();
  }
  // Only the holder calls it, once per Lock.
  void Unlock() RELEASE() { mu_.unlock(); }
  // Readable at any time, with or without the lock.
  std::uint64_t LockID() const { return lockID_; }

 private:
  // Only a lock that is held elsewhere costs a wait worth recording.
  void lockRecordingWait() {
    if (mu_.try_lock()) return;
    const auto from = std::chrono::steady_clock::now();
    mu_.lock();
    platform::RecordBlockedLock(lockID_, std::chrono::steady_clock::now() - from);
  }

  // Long enough to outlast most commands that hold the lock: with every player
  // in one place and a thread per processor, 100 spins still sent a waiter to
  // sleep on half the commands, and the wake-ups cost more than the commands;
  // 2,000 all but ends the sleeps.
  static constexpr int kSpins = 2000;

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::mutex mu_;  // a plain one: the BRL itself is the lock the analysis sees
  const std::uint64_t lockID_;
};

}  // namespace attr::internal
