/*
 * Hands out a bounded number of slots through one atomic count, and holds the process-wide pool,
 * which grants nothing until InitLeases replaces it.
 */
#include "comms/internal/leases.hpp"

#include <cassert>
#include <memory>

namespace comms::internal {

Leases::Leases(std::int64_t capacity) : capacity_(capacity < 0 ? 0 : capacity) {}

bool Leases::TryAcquire() {
  std::int64_t used = inUse_.load(std::memory_order_relaxed);
  while (used < capacity_) {
    // A failed exchange reloads used, so capacity is tested again: at 1 of 2, losing the last slot
    // reloads 2 and ends the loop.
    if (inUse_.compare_exchange_weak(used, used + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

void Leases::Release() {
  [[maybe_unused]] const std::int64_t before = inUse_.fetch_sub(1, std::memory_order_acq_rel);
  assert(before > 0);
}

namespace {
// Written once during start-up, before any connection exists.
std::unique_ptr<Leases> pool = std::make_unique<Leases>(0);
}  // namespace

Leases& ProcessLeases() { return *pool; }

// Destroys the previous pool, so references from earlier ProcessLeases calls dangle.
void InitLeases(std::int64_t capacity) { pool = std::make_unique<Leases>(capacity); }

}  // namespace comms::internal
