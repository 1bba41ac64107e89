#include "stats/collector.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <system_error>

#include <boost/asio/steady_timer.hpp>

#if defined(HEARTH_HAVE_TCMALLOC)
#include <gperftools/malloc_extension.h>
#include <gperftools/malloc_hook.h>
#else
#include <malloc.h>
#endif
#include <sched.h>

#include "attr/attr.hpp"
#include "config/config.hpp"
#include "event/event.hpp"
#include "log/log.hpp"
#include "net/asio.hpp"
#include "stats/internal/collect.hpp"
#include "stats/stats.hpp"

#if defined(HEARTH_HAVE_SANITIZER_ALLOCATOR)
// The sanitizers' allocator interface; gcc ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace stats {
namespace {

std::atomic<std::int64_t> liveTasks{0};

constexpr std::array<const char*, 7> kUnitPrefixes = {"b", "kb", "Mb", "Gb", "Tb", "Pb", "Eb"};

// Live heap objects. No allocator here keeps a count of objects, so one is kept
// from the allocator's hooks. Every allocation in every thread passes through
// them, and one shared atomic would make all threads fight over its cache line:
// the count is spread over shards picked by the processor the thread runs on,
// and the sum over the shards is the count. A thread that migrates between
// picking its shard and counting only touches another shard, which is harmless.
// The hooks go in during static initialisation, before main, so the few objects
// allocated before that and freed later make the count a little low, never
// wrong by more than those.
#if defined(HEARTH_HAVE_TCMALLOC) || defined(HEARTH_HAVE_SANITIZER_ALLOCATOR)
struct alignas(64) Shard {
  std::atomic<std::int64_t> n{0};
};
constinit std::array<Shard, 64> objectShards;

Shard& shardOfThisProcessor() {
  // sched_getcpu needs no thread-local storage, which could itself allocate; its
  // failure (-1) just picks the last shard.
  return objectShards[static_cast<unsigned>(sched_getcpu()) % objectShards.size()];
}

void countNew() { shardOfThisProcessor().n.fetch_add(1, std::memory_order_relaxed); }
void countDelete() { shardOfThisProcessor().n.fetch_sub(1, std::memory_order_relaxed); }

std::uint64_t liveObjects() {
  std::int64_t sum = 0;
  for (const auto& s : objectShards) sum += s.n.load(std::memory_order_relaxed);
  return sum > 0 ? static_cast<std::uint64_t>(sum) : 0;
}
#endif

#if defined(HEARTH_HAVE_TCMALLOC)
void onNew(const void* p, std::size_t) {
  if (p != nullptr) countNew();
}
void onDelete(const void* p) {
  if (p != nullptr) countDelete();
}
const bool hooksInstalled = MallocHook::AddNewHook(&onNew) && MallocHook::AddDeleteHook(&onDelete);

std::size_t property(const char* name) {
  std::size_t value = 0;
  MallocExtension::instance()->GetNumericProperty(name, &value);
  return value;
}

// Memory: the bytes the program has allocated plus tcmalloc's metadata. Thread
// stacks are not the allocator's and are left out; coroutine frames, the
// stacks of this server's tasks, are heap allocations and so are counted.
void readMemory(internal::Sample& s) {
  const std::size_t allocated = property("generic.current_allocated_bytes");
  const std::size_t heap = property("generic.heap_size");
  const std::size_t physical = property("generic.total_physical_bytes");
  const std::size_t unmapped = property("tcmalloc.pageheap_unmapped_bytes");
  // physical is the mapped heap plus metadata; the mapped heap is heap - unmapped.
  const std::size_t mapped = heap - unmapped;
  const std::size_t metadata = physical > mapped ? physical - mapped : 0;
  s.inuse = allocated + metadata;
  s.heapObjects = hooksInstalled ? liveObjects() : 0;
}

void releaseFreeMemory() { MallocExtension::instance()->ReleaseFreeMemory(); }

#elif defined(HEARTH_HAVE_SANITIZER_ALLOCATOR)
// Sanitizer builds replace malloc, and glibc's mallinfo2 then reports zeros: the
// sanitizer's own figures are the honest ones.
void onMalloc(const volatile void* p, std::size_t) {
  if (p != nullptr) countNew();
}
void onFree(const volatile void* p) {
  if (p != nullptr) countDelete();
}
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;

void readMemory(internal::Sample& s) {
  s.inuse = __sanitizer_get_current_allocated_bytes();
  s.heapObjects = hooksInstalled ? liveObjects() : 0;
}

void releaseFreeMemory() { malloc_trim(0); }

#else
// Plain glibc: the bytes in chunks in use, from the arenas and mapped directly.
// glibc counts no allocated chunks and offers no hooks any more, so the object
// count stays 0 here.
void readMemory(internal::Sample& s) {
  const struct mallinfo2 info = mallinfo2();
  s.inuse = info.uordblks + info.hblkhd;
  s.heapObjects = 0;
}

void releaseFreeMemory() { malloc_trim(0); }
#endif

// The periodic line. Its handler chain is the only user of figures_ after the
// first line, so it needs no lock; the pending wait keeps the collector alive.
class Collector : public std::enable_shared_from_this<Collector> {
 public:
  Collector(asio::io_context& context, logging::Duration rate) : timer_(context), rate_(rate) {}

  void Line() { logging::Printf("%s", internal::FormatLine(figures_, internal::Measure())); }

  // The task begins here: the first line, written before, does not count it.
  void Run() {
    task_.emplace();
    next_ = std::chrono::steady_clock::now() + rate_;
    wait();
  }

 private:
  void wait() {
    timer_.expires_at(next_);
    timer_.async_wait([self = shared_from_this()](const net::ErrorCode& ec) {
      if (ec) return;
      self->Line();
      self->advance();
      self->wait();
    });
  }

  // Ticks stay on the grid of the start time; ticks missed while the process
  // was held up are dropped rather than written in a burst.
  void advance() {
    next_ += rate_;
    const auto now = std::chrono::steady_clock::now();
    if (next_ <= now) {
      const auto behind = (now - next_) / rate_ + 1;
      next_ += behind * rate_;
    }
  }

  asio::steady_timer timer_;
  logging::Duration rate_;
  std::chrono::steady_clock::time_point next_;
  internal::Figures figures_;
  std::optional<TaskCount> task_;  // engaged once the periodic task runs
};

}  // namespace

TaskCount::TaskCount() { liveTasks.fetch_add(1, std::memory_order_relaxed); }
TaskCount::~TaskCount() { liveTasks.fetch_sub(1, std::memory_order_relaxed); }
std::int64_t TaskCount::Live() { return liveTasks.load(std::memory_order_relaxed); }

Scaled Uscale(std::uint64_t value) {
  std::size_t unit = 0;
  while (value > 1023) {
    value >>= 10;
    ++unit;
  }
  return {static_cast<std::int64_t>(value), kUnitPrefixes[unit]};
}

Scaled Scale(std::int64_t value) {
  if (value >= 0) return Uscale(static_cast<std::uint64_t>(value));
  // The magnitude in unsigned arithmetic, so that the most negative value works.
  Scaled s = Uscale(0 - static_cast<std::uint64_t>(value));
  s.value = -s.value;
  return s;
}

namespace internal {

Sample Measure() {
  if (config::Stats.GC) releaseFreeMemory();
  Sample s;
  readMemory(s);
  // A pending event is a task waiting on its timer.
  s.tasks = TaskCount::Live() + event::Pending();
  s.players = static_cast<std::int64_t>(Len());
  s.things = attr::ThingCount();
  return s;
}

std::string FormatLine(Figures& previous, const Sample& now) {
  // Unsigned differences wrap, and the cast reads them back as the signed change.
  const auto du = static_cast<std::int64_t>(now.inuse - previous.Inuse);
  const auto dobj = static_cast<std::int64_t>(now.heapObjects - previous.HeapObjects);
  const auto dt = static_cast<std::int64_t>(now.things - previous.ThingCount);
  const std::int64_t dg = now.tasks - previous.Tasks;
  if (now.players > previous.MaxPlayers) previous.MaxPlayers = now.players;
  const Scaled u = Uscale(now.inuse);
  const Scaled su = Scale(du);
  std::string line =
      logging::Sprintf("U[%4d%-2s %+5d%-2s] O[%14d %+9d] T[%14d %+9d] G[%6d %+6d] P %d/%d", u.value, u.unit, su.value,
                       su.unit, now.heapObjects, dobj, now.things, dt, now.tasks, dg, now.players, previous.MaxPlayers);
  previous.Inuse = now.inuse;
  previous.HeapObjects = now.heapObjects;
  previous.Tasks = now.tasks;
  previous.ThingCount = now.things;
  return line;
}

}  // namespace internal

void ExportMetrics(metrics::Registry& registry) {
  registry.AddSampled("hearth_players", "Players in the world.", [] { return static_cast<double>(Len()); });
  registry.AddSampled("hearth_things", "Things that exist: locations, objects, players.",
                      [] { return static_cast<double>(attr::ThingCount()); });
  registry.AddSampled("hearth_events_pending", "Timed events waiting to run.",
                      [] { return static_cast<double>(event::Pending()); });
  // The statistics line's memory figure, but never after returning memory to
  // the system: a scrape must not change what it measures.
  registry.AddSampled("hearth_allocated_bytes", "Memory in use by the heap and the allocator's bookkeeping.", [] {
    internal::Sample s;
    readMemory(s);
    return static_cast<double>(s.inuse);
  });
}

void Start(asio::io_context& context) {
  // A negative rate would make the timer fire without pause and flood the log.
  if (config::Stats.Rate <= logging::Duration::zero()) {
    logging::Printf("Stats collection disabled");
    return;
  }
  auto collector = std::make_shared<Collector>(context, config::Stats.Rate);
  collector->Line();
  collector->Run();
  logging::Printf("Stats collection started, frequency: %s", config::Stats.Rate);
}

}  // namespace stats
