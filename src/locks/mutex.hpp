#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "locks/annotations.hpp"

// Mutexes and their guards, annotated so that clang checks at compile time that
// what a comment would call "guarded by mu" is touched only with mu held. They
// are the standard mutexes underneath, at the same cost, and TSan sees them as
// such. Neither kind is re-entrant.
//
//   mutable locks::Mutex mu_;
//   std::deque<std::string> pending_ GUARDED_BY(mu_);
//   ...
//   locks::MutexLock lock(mu_);
//   pending_.push_back(line);
namespace locks {

// An exclusive mutex.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }
  bool TryLock() TRY_ACQUIRE(true) { return mu_.try_lock(); }

  // The standard mutex underneath, for a standard guard or wait that must have
  // one. What is done through it is hidden from the analysis: prefer the guards
  // and the CondVar below.
  std::mutex& Native() { return mu_; }

 private:
  std::mutex mu_;
};

// A reader-writer mutex: one writer, or any number of readers.
class CAPABILITY("mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }
  bool TryLock() TRY_ACQUIRE(true) { return mu_.try_lock(); }
  void LockShared() ACQUIRE_SHARED() { mu_.lock_shared(); }
  void UnlockShared() RELEASE_SHARED() { mu_.unlock_shared(); }
  bool TryLockShared() TRY_ACQUIRE_SHARED(true) { return mu_.try_lock_shared(); }

  // As Mutex::Native.
  std::shared_mutex& Native() { return mu_; }

 private:
  std::shared_mutex mu_;
};

// Holds a Mutex for its scope. Unlock lets go early, before something that must
// not run under the lock (a file write, a call that takes another lock), and
// Lock takes it again; the destructor lets go only if it is held.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.Lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mu_.Unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Only while held.
  void Unlock() RELEASE() {
    held_ = false;
    mu_.Unlock();
  }
  // Only after Unlock.
  void Lock() ACQUIRE() {
    mu_.Lock();
    held_ = true;
  }

 private:
  Mutex& mu_;
  bool held_ = true;
};

// Holds a SharedMutex exclusively for its scope.
class SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.Lock(); }
  ~WriterLock() RELEASE() { mu_.Unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& mu_;
};

// Holds a SharedMutex shared for its scope.
class SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& mu) ACQUIRE_SHARED(mu) : mu_(mu) { mu_.LockShared(); }
  ~ReaderLock() RELEASE() { mu_.UnlockShared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& mu_;
};

// A condition variable over a Mutex the caller holds. It takes no predicate: the
// caller tests its condition in a loop around the wait, in its own code, where
// the analysis sees the lock that guards what the condition reads:
//
//   locks::MutexLock lock(mu_);
//   while (queue_.empty() && !stopping_) wake_.Wait(mu_);
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // Lets go of mu while it waits for a notification (or a spurious wake-up)
  // and holds it again when it returns.
  void Wait(Mutex& mu) REQUIRES(mu) {
    std::unique_lock<std::mutex> lock(mu.Native(), std::adopt_lock);
    cv_.wait(lock);
    lock.release();  // the caller's guard still owns the hold
  }
  // As Wait, but no later than deadline: false once the deadline has passed.
  bool WaitUntil(Mutex& mu, std::chrono::steady_clock::time_point deadline) REQUIRES(mu) {
    std::unique_lock<std::mutex> lock(mu.Native(), std::adopt_lock);
    const bool woken = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return woken;
  }
  void NotifyOne() noexcept { cv_.notify_one(); }
  void NotifyAll() noexcept { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace locks
