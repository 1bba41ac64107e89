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
#include "log/log.hpp"
#include "zones/internal/zone.hpp"
#include "zones/zones.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 100;  // a kSide x kSide grid of locations
constexpr int kZones = 4;   // each zone is a band of kSide / kZones rows
constexpr int kRows = kSide / kZones;
constexpr int kTemplates = 250;            // object templates per zone
constexpr int kByInventory = 3;            // copies each location names in its INVENTORY
constexpr int kLocationsPerTemplate = 20;  // locations each template names in its LOCATION
constexpr int kObjects = kSide * kSide * kByInventory + kZones * kTemplates * kLocationsPerTemplate;
static_assert(kObjects == 50000);

std::string room(int row, int col) { return "R" + std::to_string(row) + "_" + std::to_string(col); }

std::string zoneRef(int zone) { return "BAND" + std::to_string(zone); }

// One band of the grid: exits within the band, zone links to the bands above
// and below, and templates placed both ways.
void writeZone(const fs::path& file, int zone) {
  std::ofstream out(file);
  out << "Zone: Band " << zone << "\nRef: " << zoneRef(zone) << "\n%%\n";
  const int first = zone * kRows;
  for (int row = first; row < first + kRows; ++row) {
    for (int col = 0; col < kSide; ++col) {
      out << "Ref: " << room(row, col) << "\nName: Room " << row << "/" << col << "\nAlias: ROOM\nExits:";
      if (row > first) out << " n:" << room(row - 1, col);
      if (col + 1 < kSide) out << " e:" << room(row, col + 1);
      if (row + 1 < first + kRows) out << " s:" << room(row + 1, col);
      if (col > 0) out << " w:" << room(row, col - 1);
      out << "\nZonelinks:";
      if (row == first && zone > 0) out << " n:" << zoneRef(zone - 1) << ":" << room(row - 1, col);
      if (row == first + kRows - 1 && zone + 1 < kZones) out << " s:" << zoneRef(zone + 1) << ":" << room(row + 1, col);
      out << "\nInventory:";
      for (int i = 0; i < kByInventory; ++i) out << " T" << (row * 7 + col * 3 + i * 11) % kTemplates;
      out << "\n\nA plain room of the generated grid, with walls of grey stone and a floor of packed earth. "
             "Nothing here is remarkable, which is the point.\n%%\n";
    }
  }
  for (int t = 0; t < kTemplates; ++t) {
    out << "Ref: T" << t << "\nName: a small brass lamp " << t << "\nAlias: LAMP BRASS\nLocation:";
    for (int i = 0; i < kLocationsPerTemplate; ++i) {
      const int n = (t * kLocationsPerTemplate + i) % (kRows * kSide);
      out << " " << room(first + n / kSide, n % kSide);
    }
    out << "\n\nA small brass lamp, dented along one side. Its glass is sooty, but the wick still looks "
           "usable and there is a little oil left in it.\n%%\n";
  }
}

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
  fs::create_directories(dir / "zones");
  for (int z = 0; z < kZones; ++z) writeZone(dir / "zones" / ("band" + std::to_string(z) + ".zam"), z);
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
