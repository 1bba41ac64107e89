#pragma once

// The lock rules in a form clang's thread-safety analysis checks at compile time
// (-Wthread-safety, on in every clang build; `make thread-safety` is the build CI
// runs). Under g++ they expand to nothing and cost nothing.
//
//   CAPABILITY(name)       a class that is a lock (locks::Mutex, attr's BRL)
//   SCOPED_CAPABILITY      a guard: takes a lock in its constructor, lets go in
//                          its destructor (locks::MutexLock, ReaderLock, ...)
//   GUARDED_BY(mu)         a member or global read only with mu held (shared or
//                          exclusive) and written only with mu held exclusively
//   PT_GUARDED_BY(mu)      the same for what a pointer points at
//   REQUIRES(mu...)        the caller must hold mu exclusively
//   REQUIRES_SHARED(mu...) the caller must hold mu, shared at least
//   EXCLUDES(mu...)        the caller must not hold mu: the function takes it
//   ACQUIRE / RELEASE      the function takes / lets go of the lock; with no
//                          argument, the lock is *this (or the guard's own lock)
//   ACQUIRE_SHARED / RELEASE_SHARED   the same for a shared hold
//   TRY_ACQUIRE(ok, mu...) takes the lock when the function returns ok
//   TRY_ACQUIRE_SHARED(ok, mu...)     the same for a shared hold
//   ACQUIRED_BEFORE / ACQUIRED_AFTER  a fixed order between two locks
//   NO_THREAD_SAFETY_ANALYSIS  the function is not checked; every use says why
//
// The analysis follows locks by name within one function: a lock chosen at run
// time (the inventory locks that attr::LockSet takes in lock-ID order) is beyond
// it, and the code that does so says so where it opts out.
#if defined(__clang__)
#define HEARTH_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define HEARTH_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) HEARTH_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY HEARTH_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) HEARTH_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) HEARTH_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) HEARTH_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) HEARTH_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) HEARTH_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) HEARTH_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) HEARTH_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) HEARTH_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) HEARTH_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) HEARTH_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) HEARTH_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE_SHARED(...) HEARTH_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) HEARTH_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) HEARTH_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS HEARTH_THREAD_ANNOTATION(no_thread_safety_analysis)
