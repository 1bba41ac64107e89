#include "stats/collector.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <system_error>

#include <boost/asio/steady_timer.hpp>

#include "attr/attr.hpp"
#include "config/stats.hpp"
#include "event/event.hpp"
#include "logging/log.hpp"
#include "metrics/tasks.hpp"
#include "net/asio.hpp"
#include "platform/memory.hpp"
#include "players/players.hpp"
#include "stats/internal/collect.hpp"

namespace stats {
namespace {

constexpr std::array<const char*, 7> kUnitPrefixes = {"b", "kb", "Mb", "Gb", "Tb", "Pb", "Eb"};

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
  std::optional<metrics::TaskCount> task_;  // engaged once the periodic task runs
};

}  // namespace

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
  if (config::Stats.GC) platform::ReleaseFreeMemory();
  Sample s;
  const platform::MemoryFigures memory = platform::ReadMemory();
  s.inuse = memory.inUse;
  s.heapObjects = memory.heapObjects;
  // A pending event is a task waiting on its timer.
  s.tasks = metrics::TaskCount::Live() + event::Pending();
  s.players = static_cast<std::int64_t>(players::Len());
  s.things = attr::ThingCount();
  return s;
}

std::string FormatLine(Figures& previous, const Sample& now) {
  // Unsigned differences wrap, and the cast reads them back as the signed change.
  const auto du = static_cast<std::int64_t>(now.inuse - previous.inuse);
  const auto dobj = static_cast<std::int64_t>(now.heapObjects - previous.heapObjects);
  const auto dt = static_cast<std::int64_t>(now.things - previous.thingCount);
  const std::int64_t dg = now.tasks - previous.tasks;
  if (now.players > previous.maxPlayers) previous.maxPlayers = now.players;
  const Scaled u = Uscale(now.inuse);
  const Scaled su = Scale(du);
  std::string line =
      logging::Sprintf("U[%4d%-2s %+5d%-2s] O[%14d %+9d] T[%14d %+9d] G[%6d %+6d] P %d/%d", u.value, u.unit, su.value,
                       su.unit, now.heapObjects, dobj, now.things, dt, now.tasks, dg, now.players, previous.maxPlayers);
  previous.inuse = now.inuse;
  previous.heapObjects = now.heapObjects;
  previous.tasks = now.tasks;
  previous.thingCount = now.things;
  return line;
}

}  // namespace internal

void ExportMetrics(metrics::Registry& registry) {
  registry.AddSampled("hearth_players", "Players in the world.", [] { return static_cast<double>(players::Len()); });
  registry.AddSampled("hearth_things", "Things that exist: locations, objects, players.",
                      [] { return static_cast<double>(attr::ThingCount()); });
  registry.AddSampled("hearth_events_pending", "Timed events waiting to run.",
                      [] { return static_cast<double>(event::Pending()); });
  // The statistics line's memory figure, but never after returning memory to
  // the system: a scrape must not change what it measures.
  registry.AddSampled("hearth_allocated_bytes", "Memory in use by the heap and the allocator's bookkeeping.",
                      [] { return static_cast<double>(platform::ReadMemory().inUse); });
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
