#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// The count of live heap objects, kept by whichever hook of the allocator sees
// every allocation and release. Those run on every thread for every allocation,
// so counting must be cheap and must not allocate: each thread counts in a slot
// of its own with a plain load and store, never a read-modify-write on a shared
// line. A slot is never handed to another thread, so the sum over the slots is
// allocations minus releases however threads come and go (one thread's
// allocation freed by another is +1 in one slot and -1 in the other). Threads
// beyond the slots share one more, with atomic additions.
namespace platform::internal {

struct alignas(64) ObjectSlot {
  std::atomic<std::int64_t> live{0};
};

inline constexpr std::size_t kObjectSlots = 512;
inline constinit std::array<ObjectSlot, kObjectSlots> objectSlots;
inline constinit ObjectSlot sharedObjectSlot;
inline constinit std::atomic<std::size_t> objectSlotsTaken{0};
// The calling thread's slot; null until its first count. A plain pointer, so
// reaching it needs no initialisation and never allocates.
inline constinit thread_local ObjectSlot* ownObjectSlot = nullptr;

inline void CountObjects(std::int64_t delta) {
  ObjectSlot* slot = ownObjectSlot;
  if (slot == nullptr) [[unlikely]] {
    const std::size_t i = objectSlotsTaken.fetch_add(1, std::memory_order_relaxed);
    slot = i < kObjectSlots ? &objectSlots[i] : &sharedObjectSlot;
    ownObjectSlot = slot;
  }
  if (slot == &sharedObjectSlot) [[unlikely]] {
    slot->live.fetch_add(delta, std::memory_order_relaxed);
    return;
  }
  // Only this thread writes its slot; readers only load it.
  slot->live.store(slot->live.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// Allocations minus releases since counting began: a sum of counters that keep
// moving while it is taken, so exact only when nothing allocates at the same
// time. Below zero when more objects made before counting began were freed than
// have been made since.
inline std::int64_t CountedObjects() {
  std::int64_t sum = sharedObjectSlot.live.load(std::memory_order_relaxed);
  const std::size_t taken = objectSlotsTaken.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < taken && i < kObjectSlots; ++i)
    sum += objectSlots[i].live.load(std::memory_order_relaxed);
  return sum;
}

inline std::uint64_t LiveObjects() {
  const std::int64_t n = CountedObjects();
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

}  // namespace platform::internal
