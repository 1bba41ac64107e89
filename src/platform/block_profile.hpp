#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The block profile: while switched on, records the waits for locks, every lock
// taken that another task held so that the taker had to block. Locks are known by
// their lock IDs. Thread-safe.
namespace platform {

// Read by every lock, first thing: with recording off that one relaxed load is
// all the profile costs.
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
// Called by a lock that waited, after it got the lock.
void RecordBlockedLock(std::uint64_t lockID, std::chrono::nanoseconds waited);

// The record as the text of a block profile file: a summary line, then one line
// per lock.
std::string BlockRecordText(const BlockRecord& record);

}  // namespace platform
