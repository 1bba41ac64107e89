#pragma once

#include <cstdint>

// What the allocator the build runs on reports about the heap. Thread-safe.
namespace platform {

struct MemoryFigures {
  // Bytes in use: what the program has allocated and not freed, plus the
  // allocator's own bookkeeping. Thread stacks are not the allocator's and are
  // left out; coroutine frames, the stacks of the server's tasks, are
  // allocations and so are counted.
  std::uint64_t inUse = 0;
  // Live heap objects: allocations not yet freed.
  std::uint64_t heapObjects = 0;
};

MemoryFigures ReadMemory();

// Hands the memory the allocator holds free back to the operating system.
void ReleaseFreeMemory();

}  // namespace platform
