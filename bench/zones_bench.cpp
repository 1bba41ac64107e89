// What loading a large world costs: the time of zones::Load for 10,000
// locations in a grid with 50,000 objects placed in them, and the resident
// memory of the process once the world is built.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "attr/attr.hpp"
#include "config/server.hpp"
#include "grid_world.hpp"
#include "logging/log.hpp"
#include "zones/internal/zone.hpp"
#include "zones/zones.hpp"

namespace {

namespace fs = std::filesystem;

long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// The high-water mark, which also holds the file bytes and records while a zone loads.
long peakResidentBytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024;
}

void BM_LoadWorld(benchmark::State& state) {
  attr::Init();
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("hearth-zones-bench-" + std::to_string(rd()));
  benchworld::WriteGrid(dir);
  config::Server.DataDir = dir.string();

  const long before = residentBytes();
  const auto thingsBefore = attr::ThingCount();
  std::size_t lines = 0;
  for (auto _ : state) {
    logging::Capture log;
    zones::Load();
    lines = log.Lines().size();
  }
  const long after = residentBytes();
  state.counters["zones"] = static_cast<double>(zones::internal::LoadedZones().size());
  state.counters["things"] = static_cast<double>(attr::ThingCount() - thingsBefore);
  state.counters["log_lines"] = static_cast<double>(lines);
  state.counters["rss_before_MB"] = static_cast<double>(before) / 1e6;
  state.counters["rss_after_MB"] = static_cast<double>(after) / 1e6;
  state.counters["rss_world_MB"] = static_cast<double>(after - before) / 1e6;
  state.counters["rss_peak_MB"] = static_cast<double>(peakResidentBytes()) / 1e6;
  fs::remove_all(dir);
}
BENCHMARK(BM_LoadWorld)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
