// What pending events cost: the heap bytes of each of 100,000 events waiting on
// their timers (one thing acts for all of them, so only the events are counted),
// the threads they take (none), and the time to queue an event and call it off.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "attr/attr.hpp"
#include "event/event.hpp"
#include "net/asio.hpp"

namespace {

using namespace std::chrono_literals;

std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

int threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

void BM_PendingEventMemory(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto thing = attr::NewThing({attr::NewName("a clock"), attr::NewAlias({"CLOCK"})});
  const std::string input = "$ACTION " + thing->UID();
  for (auto _ : state) {
    state.PauseTiming();
    asio::io_context context;
    event::Init(context);
    std::vector<std::shared_ptr<event::Cancel>> handles;
    handles.reserve(n);
    const std::size_t before = heapInUse();
    const int threadsBefore = threads();
    state.ResumeTiming();
    for (std::size_t i = 0; i < n; ++i) handles.push_back(event::Queue(thing, input, 1h, 1h));
    state.PauseTiming();
    const std::size_t after = heapInUse();
    // The handles' vector was reserved beforehand, so the growth is the events'.
    state.counters["bytes_per_event"] = static_cast<double>(after - before) / static_cast<double>(n);
    state.counters["pending"] = static_cast<double>(event::Pending());
    state.counters["extra_threads"] = threads() - threadsBefore;
    for (const auto& h : handles) h->Fire();
    context.poll();
    state.counters["pending_after_cancel"] = static_cast<double>(event::Pending());
    state.counters["bytes_kept_per_fired_handle"] = static_cast<double>(heapInUse() - before) / static_cast<double>(n);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_PendingEventMemory)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Queue, fire and let the task end: what an Action() restarting its timer costs.
void BM_QueueAndCancel(benchmark::State& state) {
  asio::io_context context;
  event::Init(context);
  const auto thing = attr::NewThing({attr::NewName("a clock")});
  for (auto _ : state) {
    event::Queue(thing, "$ACTION #UID-0", 1h, 0s)->Fire();
    context.poll();
    context.restart();
  }
}
BENCHMARK(BM_QueueAndCancel);

}  // namespace
