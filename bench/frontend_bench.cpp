// What the login defences cost: the memory of a full throttle table, the time of
// one failure counted in it, and the time of each kind of password hash.
#include <benchmark/benchmark.h>

#if defined(HEARTH_HAVE_TCMALLOC)
#include <gperftools/malloc_extension.h>
#else
#include <malloc.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "frontend/internal/account_file.hpp"
#include "frontend/internal/password.hpp"
#include "frontend/internal/throttle.hpp"

namespace {

using frontend::internal::Throttle;

// The server's own allocator when it has one: the front end pulls tcmalloc in.
std::size_t heapInUse() {
#if defined(HEARTH_HAVE_TCMALLOC)
  std::size_t bytes = 0;
  MallocExtension::instance()->GetNumericProperty("generic.current_allocated_bytes", &bytes);
  return bytes;
#else
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
#endif
}

// IPv4 texts as long as they get (15 bytes), the common worst case.
std::string address(int i) {
  return "203." + std::to_string(100 + i / 10000 % 100) + "." + std::to_string(100 + i / 100 % 100) + "." +
         std::to_string(100 + i % 100);
}

// A table filled to its capacity of 10,000 addresses.
void BM_ThrottleMemory(benchmark::State& state) {
  std::vector<std::string> keys;
  for (int i = 0; i < static_cast<int>(Throttle::kCapacity); ++i) keys.push_back(address(i));
  const Throttle::Clock::time_point now{};
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    auto t = std::make_unique<Throttle>();
    for (const auto& k : keys) t->Fail(k, now);
    const std::size_t after = heapInUse();
    state.counters["entries"] = static_cast<double>(t->Size());
    state.counters["table_bytes"] = static_cast<double>(after - before);
    state.counters["bytes_per_address"] = static_cast<double>(after - before) / static_cast<double>(t->Size());
  }
}
BENCHMARK(BM_ThrottleMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// A failure counted in a full table: a new address evicts the least recent one.
void BM_ThrottleFailFullTable(benchmark::State& state) {
  Throttle t;
  const Throttle::Clock::time_point now{};
  int i = 0;
  for (; i < static_cast<int>(Throttle::kCapacity); ++i) t.Fail(address(i), now);
  std::vector<std::string> fresh;
  for (int j = 0; j < 100'000; ++j) fresh.push_back(address(i + j));
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.Fail(fresh[next], now));
    next = (next + 1) % fresh.size();
  }
}
BENCHMARK(BM_ThrottleFailFullTable);

void BM_HashSHA512(benchmark::State& state) {
  const std::string salt = frontend::internal::Salt(32);
  for (auto _ : state) benchmark::DoNotOptimize(frontend::internal::HashPassword(salt, "correct horse battery"));
}
BENCHMARK(BM_HashSHA512);

void BM_HashArgon2id(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(frontend::internal::HashArgon2id("correct horse battery"));
}
BENCHMARK(BM_HashArgon2id)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
