// Compiled only while the thread-safety build is configured (src/locks): as it
// stands it must compile, and with any one HEARTH_PROBE_* violation it must not,
// so that a build in which the analysis has quietly stopped checking (a macro
// that expands to nothing, a flag gone) fails at once instead of passing.
#include <chrono>

#include "locks/mutex.hpp"

namespace {

class Ledger {
 public:
  void Deposit(int n) EXCLUDES(mu_) {
    locks::MutexLock lock(mu_);
    addLocked(n);
    lock.Unlock();
#if defined(HEARTH_PROBE_AFTER_UNLOCK)
    balance_ += n;
#endif
    lock.Lock();
    wake_.NotifyAll();
  }

  int AwaitAtLeast(int n) EXCLUDES(mu_) {
    locks::MutexLock lock(mu_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (balance_ < n) {
      if (!wake_.WaitUntil(mu_, deadline)) break;
    }
    return balance_;
  }

  int Unguarded() {
#if defined(HEARTH_PROBE_UNGUARDED_READ)
    return balance_;
#else
    locks::MutexLock lock(mu_);
    return balance_;
#endif
  }

  void Missing(int n) {
#if defined(HEARTH_PROBE_MISSING_REQUIRES)
    addLocked(n);
#else
    locks::MutexLock lock(mu_);
    addLocked(n);
#endif
  }

  void Nested(int n) EXCLUDES(mu_) {
    locks::MutexLock lock(mu_);
#if defined(HEARTH_PROBE_EXCLUDED)
    Deposit(n);
#else
    addLocked(n);
#endif
  }

 private:
  void addLocked(int n) REQUIRES(mu_) { balance_ += n; }

  locks::Mutex mu_;
  locks::CondVar wake_;
  int balance_ GUARDED_BY(mu_) = 0;
};

class Names {
 public:
  void Add(int n) {
#if defined(HEARTH_PROBE_WRITE_UNDER_READER)
    locks::ReaderLock lock(mu_);
#else
    locks::WriterLock lock(mu_);
#endif
    count_ += n;
  }
  int Count() const {
    locks::ReaderLock lock(mu_);
    return count_;
  }

 private:
  mutable locks::SharedMutex mu_;
  int count_ GUARDED_BY(mu_) = 0;
};

}  // namespace

int LocksAnalysisProbe() {
  Ledger l;
  l.Deposit(1);
  l.Missing(1);
  l.Nested(1);
  Names n;
  n.Add(l.Unguarded());
  return l.AwaitAtLeast(2) + n.Count();
}
