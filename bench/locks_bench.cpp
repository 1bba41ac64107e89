// What an inventory lock costs when nobody else wants it, with the block
// profile's recording off (the normal case: one relaxed load more than a bare
// mutex) and on (a try_lock first), beside a bare std::mutex; and a lock that two
// threads fight over, where recording times each wait.
#include <benchmark/benchmark.h>

#include <mutex>

#include "attr/internal/brl.hpp"
#include "platform/block_profile.hpp"

namespace {

void BM_BareMutex(benchmark::State& state) {
  std::mutex mu;
  for (auto _ : state) {
    mu.lock();
    benchmark::DoNotOptimize(&mu);
    mu.unlock();
  }
}
BENCHMARK(BM_BareMutex);

void BM_InventoryLock(benchmark::State& state) {
  const bool recording = state.range(0) != 0;
  if (recording && state.thread_index() == 0) platform::StartBlockRecording();
  static attr::internal::BRL shared(1);
  attr::internal::BRL own(2);
  // One thread: its own lock, never waited for. Several: one lock they share.
  auto& brl = state.threads() == 1 ? own : shared;
  for (auto _ : state) {
    brl.Lock();
    benchmark::DoNotOptimize(&brl);
    brl.Unlock();
  }
  if (recording && state.thread_index() == 0) platform::StopBlockRecording();
}
BENCHMARK(BM_InventoryLock)->ArgName("recording")->Arg(0)->Arg(1);
BENCHMARK(BM_InventoryLock)->ArgName("recording")->Arg(0)->Arg(1)->Threads(4)->UseRealTime();

}  // namespace
