#pragma once

#include <cstdint>
#include <string>

// The pieces of the statistics line, apart so that the line can be checked from
// given figures.
namespace stats::internal {

// The figures of the previous line; all zero before the first.
struct Figures {
  std::uint64_t inuse = 0;
  std::uint64_t heapObjects = 0;
  std::int64_t tasks = 0;
  std::int64_t maxPlayers = 0;  // the most players seen at any line
  std::uint64_t thingCount = 0;
};

// What one line reports.
struct Sample {
  std::uint64_t inuse = 0;        // bytes: heap in use plus the allocator's bookkeeping
  std::uint64_t heapObjects = 0;  // live heap allocations
  std::int64_t tasks = 0;
  std::int64_t players = 0;
  std::uint64_t things = 0;
};

// The process's figures now, after returning free memory to the system when
// Stats.GC is set.
Sample Measure();

// The statistics line for now against previous; then previous holds now's
// figures and the raised player maximum.
std::string FormatLine(Figures& previous, const Sample& now);

}  // namespace stats::internal
