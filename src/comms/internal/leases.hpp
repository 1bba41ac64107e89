#pragma once

#include <atomic>
#include <cstdint>

// The player slots: a fixed number of connections that may be served at once.
namespace comms::internal {

// A counter of slots in use with a fixed capacity. Never waits; safe from any
// thread without further locking.
class Leases {
 public:
  // A negative capacity counts as 0.
  explicit Leases(std::int64_t capacity);
  Leases(const Leases&) = delete;
  Leases& operator=(const Leases&) = delete;

  // Takes a slot: false, and nothing taken, when all are in use.
  bool TryAcquire();
  // Gives back a slot taken by TryAcquire.
  void Release();
  std::int64_t InUse() const { return inUse_.load(std::memory_order_relaxed); }
  std::int64_t Capacity() const { return capacity_; }

 private:
  const std::int64_t capacity_;
  std::atomic<std::int64_t> inUse_{0};
};

// The process's slots, sized by comms::Init (capacity 0 before it).
Leases& ProcessLeases();
void InitLeases(std::int64_t capacity);

}  // namespace comms::internal
