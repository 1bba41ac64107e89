#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

// Records the waits for inventory locks while switched on: every Lock that found
// its lock held by another task and had to block. Thread-safe.
namespace attr::internal {

// Read by every Lock, first thing: with recording off that one relaxed load is
// all the recorder costs.
inline std::atomic<bool> blockRecording{false};

inline bool BlockRecording() { return blockRecording.load(std::memory_order_relaxed); }

// The waits for one lock since recording was switched on.
struct BlockWaits {
  std::uint64_t lockID = 0;
  std::uint64_t count = 0;
  std::chrono::nanoseconds total{0};
  std::chrono::nanoseconds longest{0};
};

// The record so far.
struct BlockRecord {
  std::chrono::nanoseconds recorded{0};  // how long recording has been on
  std::vector<BlockWaits> locks;         // the longest total wait first
};

// Forgets what was recorded before and records from now on.
void StartBlockRecording();
// Stops recording and forgets the record.
void StopBlockRecording();
// What was recorded since the last start (empty while off).
BlockRecord BlockRecordSoFar();
// Called by a Lock that waited, after it got the lock.
void RecordBlockedLock(std::uint64_t lockID, std::chrono::nanoseconds waited);

}  // namespace attr::internal
