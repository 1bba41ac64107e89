/*
 * Hands out UIDs and lock IDs from two independent process-wide counters that start at 0.
 */
#include "attr/internal/counters.hpp"

#include <atomic>

namespace attr::internal {

namespace {

std::atomic<std::uint64_t> uidCounter{0};
std::atomic<std::uint64_t> lockIDCounter{0};

}  // namespace

std::string UIDText(std::uint64_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  char buf[16];  // 2^64 needs 13 base-36 digits
  char* end = buf + sizeof buf;
  char* p = end;
  // Digits come out lowest first and are written backwards: 36 gives 0, then 1, read as #UID-10.
  // Testing at the end lets 0 still produce a digit.
  do {
    *--p = kDigits[n % 36];
    n /= 36;
  } while (n != 0);
  std::string uid = "#UID-";
  uid.append(p, end);
  return uid;
}

std::string NextUID() { return UIDText(uidCounter.fetch_add(1, std::memory_order_relaxed)); }

std::uint64_t NextLockID() { return lockIDCounter.fetch_add(1, std::memory_order_relaxed); }

}  // namespace attr::internal
