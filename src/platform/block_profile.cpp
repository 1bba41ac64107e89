/*
 * Keeps wait totals for each lock in one process-wide table behind a mutex; snapshots are copied
 * out of it, sorted and rendered as text. The on/off switch is an atomic outside that mutex, and
 * RecordBlockedLock adds to the table without testing it.
 */
#include "platform/block_profile.hpp"

#include <algorithm>
#include <unordered_map>

#include "locks/mutex.hpp"
#include "logging/format.hpp"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Recorder {
  locks::Mutex mu;
  Clock::time_point since GUARDED_BY(mu);
  std::unordered_map<std::uint64_t, BlockWaits> waits GUARDED_BY(mu);  // by lock ID
};

Recorder& recorder() {
  static Recorder r;
  return r;
}

}  // namespace

void StartBlockRecording() {
  Recorder& r = recorder();
  {
    locks::MutexLock lock(r.mu);
    r.waits.clear();
    r.since = Clock::now();
  }
  // Switched on last: a wait recorded before the clear above would be lost. Relaxed suffices
  // because the mutex guards the data.
  blockRecording.store(true, std::memory_order_relaxed);
}

void StopBlockRecording() {
  blockRecording.store(false, std::memory_order_relaxed);
  Recorder& r = recorder();
  locks::MutexLock lock(r.mu);
  // A lock that saw the switch on just before it went off may still add a
  // wait; the next start forgets it.
  r.waits.clear();
}

BlockRecord BlockRecordSoFar() {
  BlockRecord record;
  if (!BlockRecording()) return record;
  Recorder& r = recorder();
  {
    locks::MutexLock lock(r.mu);
    record.recorded = Clock::now() - r.since;
    record.locks.reserve(r.waits.size());
    for (const auto& [id, w] : r.waits) record.locks.push_back(w);
  }
  // Sorted after the mutex is released, so recording threads wait only for the copy. Equal totals
  // fall back to lock ID, since the map's order is unspecified.
  std::sort(record.locks.begin(), record.locks.end(), [](const BlockWaits& a, const BlockWaits& b) {
    return a.total != b.total ? a.total > b.total : a.lockID < b.lockID;
  });
  return record;
}

void RecordBlockedLock(std::uint64_t lockID, std::chrono::nanoseconds waited) {
  Recorder& r = recorder();
  locks::MutexLock lock(r.mu);
  // A lock's first wait creates a zeroed entry; waits of 2ms and 5ms then give count 2, total 7ms,
  // longest 5ms.
  BlockWaits& w = r.waits[lockID];
  w.lockID = lockID;
  ++w.count;
  w.total += waited;
  w.longest = std::max(w.longest, waited);
}

std::string BlockRecordText(const BlockRecord& record) {
  // Summed from the snapshot, so the summary agrees with the lines below it.
  std::uint64_t waits = 0;
  std::chrono::nanoseconds total{0};
  for (const auto& l : record.locks) {
    waits += l.count;
    total += l.total;
  }
  std::string out = logging::Sprintf("Waits for inventory locks over %s: %d waits, %s in all, %d locks\n",
                                     record.recorded, waits, total, record.locks.size());
  for (const auto& l : record.locks) {
    out += logging::Sprintf("Lock ID %d: %d waits, %s in all, %s longest\n", l.lockID, l.count, l.total, l.longest);
  }
  return out;
}

}  // namespace platform
