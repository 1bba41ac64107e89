// The allocator of the sanitizer and fuzz builds: the sanitizers replace malloc,
// and glibc's own figures then read zero. There are no profilers.
#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "logging/format.hpp"
#include "platform/internal/live_objects.hpp"
#include "platform/memory.hpp"
#include "platform/profilers.hpp"

// The sanitizers' allocator interface; gcc ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" std::size_t __sanitizer_get_heap_size();
extern "C" std::size_t __sanitizer_get_free_bytes();
extern "C" std::size_t __sanitizer_get_unmapped_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace platform {

namespace {

void onMalloc(const volatile void* p, std::size_t) {
  if (p != nullptr) internal::CountObjects(1);
}
void onFree(const volatile void* p) {
  if (p != nullptr) internal::CountObjects(-1);
}

// Installed during static initialisation, before main: the few objects allocated
// before that and freed later make the count a little low, never more than that.
const bool kHooksInstalled = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;

constexpr std::string_view kNoHeapProfiler = "this build has no heap profiler (no tcmalloc)";
constexpr std::string_view kNoCpuProfiler = "this build has no CPU profiler (no gperftools)";

}  // namespace

MemoryFigures ReadMemory() {
  return {.inUse = __sanitizer_get_current_allocated_bytes(),
          .heapObjects = kHooksInstalled ? internal::LiveObjects() : 0};
}

void ReleaseFreeMemory() { malloc_trim(0); }

Outcome StartHeapProfiler() { return {false, std::string(kNoHeapProfiler)}; }
bool HeapProfilerRunning() { return false; }
int WriteHeapProfile(std::FILE*) { return 0; }
void StopHeapProfiler() {}

Outcome CpuProfilerAvailable() { return {false, std::string(kNoCpuProfiler)}; }
Outcome StartCpuProfiler(const std::string&) { return CpuProfilerAvailable(); }
void StopCpuProfiler() {}

int WriteHeapDump(std::FILE* out) {
  const std::string figures =
      logging::Sprintf("Sanitizer allocator: %d bytes allocated, %d bytes heap, %d bytes free, %d bytes unmapped\n",
                       __sanitizer_get_current_allocated_bytes(), __sanitizer_get_heap_size(),
                       __sanitizer_get_free_bytes(), __sanitizer_get_unmapped_bytes());
  if (std::fwrite(figures.data(), 1, figures.size(), out) != figures.size()) return errno != 0 ? errno : EIO;
  // glibc's report of its arenas.
  return ::malloc_info(0, out) != 0 ? errno : 0;
}

}  // namespace platform
