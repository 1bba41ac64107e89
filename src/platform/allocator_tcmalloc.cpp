// The allocator of the server build: tcmalloc, with gperftools' heap and CPU
// profilers.
#include <gperftools/heap-profiler.h>
#include <gperftools/malloc_extension.h>
#include <gperftools/profiler.h>
#include <gperftools/tcmalloc.h>
#include <stdlib.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

#include "platform/errors.hpp"
#include "platform/internal/live_objects.hpp"
#include "platform/memory.hpp"
#include "platform/profilers.hpp"

// tcmalloc counts no objects, and its allocation hooks would take every
// allocation off its fast path. Instead the program's own malloc family and
// operators new and delete count, at the cost of a load and a store, and forward
// to tcmalloc's, which keep the standard's rules on failure. Both are needed:
// tcmalloc's operator new does not go through malloc, and much of what the
// server allocates (Asio's handlers and coroutine frames) comes from
// posix_memalign. Being the executable's, these definitions come before
// tcmalloc's and glibc's for every library of the process.
namespace {

void* counted(void* p) {
  if (p != nullptr) platform::internal::CountObjects(1);
  return p;
}

// p, once taken off the count.
void* uncounted(void* p) {
  if (p != nullptr) platform::internal::CountObjects(-1);
  return p;
}

}  // namespace

extern "C" {

void* malloc(std::size_t n) noexcept { return counted(tc_malloc(n)); }
void* calloc(std::size_t count, std::size_t n) noexcept { return counted(tc_calloc(count, n)); }
void* memalign(std::size_t align, std::size_t n) noexcept { return counted(tc_memalign(align, n)); }
void* aligned_alloc(std::size_t align, std::size_t n) noexcept { return counted(tc_memalign(align, n)); }
void* valloc(std::size_t n) noexcept { return counted(tc_valloc(n)); }
void* pvalloc(std::size_t n) noexcept { return counted(tc_pvalloc(n)); }

int posix_memalign(void** out, std::size_t align, std::size_t n) noexcept {
  const int err = tc_posix_memalign(out, align, n);
  if (err == 0) counted(*out);
  return err;
}

// A moved block is still one object; a size of 0 frees the block.
void* realloc(void* p, std::size_t n) noexcept {
  void* moved = tc_realloc(p, n);
  if (p == nullptr) {
    counted(moved);
  } else if (n == 0) {
    platform::internal::CountObjects(-1);
  }
  return moved;
}

void free(void* p) noexcept { tc_free(uncounted(p)); }

}  // extern "C"

void* operator new(std::size_t n) { return counted(tc_new(n)); }
void* operator new[](std::size_t n) { return counted(tc_newarray(n)); }
void* operator new(std::size_t n, const std::nothrow_t& t) noexcept { return counted(tc_new_nothrow(n, t)); }
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return counted(tc_newarray_nothrow(n, t)); }
void* operator new(std::size_t n, std::align_val_t a) { return counted(tc_new_aligned(n, a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted(tc_newarray_aligned(n, a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept {
  return counted(tc_new_aligned_nothrow(n, a, t));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept {
  return counted(tc_newarray_aligned_nothrow(n, a, t));
}

void operator delete(void* p) noexcept { tc_delete(uncounted(p)); }
void operator delete[](void* p) noexcept { tc_deletearray(uncounted(p)); }
void operator delete(void* p, std::size_t n) noexcept { tc_delete_sized(uncounted(p), n); }
void operator delete[](void* p, std::size_t n) noexcept { tc_deletearray_sized(uncounted(p), n); }
void operator delete(void* p, const std::nothrow_t& t) noexcept { tc_delete_nothrow(uncounted(p), t); }
void operator delete[](void* p, const std::nothrow_t& t) noexcept { tc_deletearray_nothrow(uncounted(p), t); }
void operator delete(void* p, std::align_val_t a) noexcept { tc_delete_aligned(uncounted(p), a); }
void operator delete[](void* p, std::align_val_t a) noexcept { tc_deletearray_aligned(uncounted(p), a); }
void operator delete(void* p, std::size_t n, std::align_val_t a) noexcept {
  tc_delete_sized_aligned(uncounted(p), n, a);
}
void operator delete[](void* p, std::size_t n, std::align_val_t a) noexcept {
  tc_deletearray_sized_aligned(uncounted(p), n, a);
}
void operator delete(void* p, std::align_val_t a, const std::nothrow_t& t) noexcept {
  tc_delete_aligned_nothrow(uncounted(p), a, t);
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t& t) noexcept {
  tc_deletearray_aligned_nothrow(uncounted(p), a, t);
}

namespace platform {

namespace {

std::size_t property(const char* name) {
  std::size_t value = 0;
  MallocExtension::instance()->GetNumericProperty(name, &value);
  return value;
}

// Writes all of text to out: 0, or errno.
int writeText(std::FILE* out, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return errno != 0 ? errno : EIO;
  return 0;
}

// The heap profiler also writes dumps of its own at allocation intervals; they
// go into a directory of their own, removed at stop, so that the working
// directory holds only the profile asked for. Touched only by start and stop,
// which their caller serialises.
std::filesystem::path intervalDumps;

using ProfileText = std::unique_ptr<char, decltype(&std::free)>;

}  // namespace

MemoryFigures ReadMemory() {
  const std::size_t allocated = property("generic.current_allocated_bytes");
  const std::size_t heap = property("generic.heap_size");
  const std::size_t physical = property("generic.total_physical_bytes");
  const std::size_t unmapped = property("tcmalloc.pageheap_unmapped_bytes");
  // physical is the mapped heap plus metadata; the mapped heap is heap - unmapped.
  const std::size_t mapped = heap - unmapped;
  const std::size_t metadata = physical > mapped ? physical - mapped : 0;
  return {.inUse = allocated + metadata, .heapObjects = internal::LiveObjects()};
}

void ReleaseFreeMemory() { MallocExtension::instance()->ReleaseFreeMemory(); }

Outcome StartHeapProfiler() {
  std::error_code ec;
  const auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) return {false, ec.message()};
  std::string dir = (tmp / "hearth-memprof-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    const int err = errno;
    return {false, dir + ": " + ErrorText(err)};
  }
  intervalDumps = dir;
  HeapProfilerStart((intervalDumps / "memprof").c_str());
  return {true, {}};
}

bool HeapProfilerRunning() { return IsHeapProfilerRunning() != 0; }

int WriteHeapProfile(std::FILE* out) {
  const ProfileText profile(GetHeapProfile(), &std::free);
  return profile ? writeText(out, profile.get()) : 0;
}

void StopHeapProfiler() {
  HeapProfilerStop();
  std::error_code ignored;
  std::filesystem::remove_all(intervalDumps, ignored);
}

Outcome CpuProfilerAvailable() { return {true, {}}; }

Outcome StartCpuProfiler(const std::string& path) {
  if (ProfilerStart(path.c_str()) == 0) {
    return {false, "the CPU profiler is already running or cannot write " + path};
  }
  return {true, {}};
}

void StopCpuProfiler() { ProfilerStop(); }

int WriteHeapDump(std::FILE* out) {
  if (HeapProfilerRunning()) {
    const ProfileText profile(GetHeapProfile(), &std::free);
    if (profile) return writeText(out, profile.get());
  }
  // The allocator's sample of live objects, which says itself when sampling is off.
  std::string sample;
  MallocExtension::instance()->GetHeapSample(&sample);
  return writeText(out, sample);
}

}  // namespace platform
