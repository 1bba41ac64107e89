// Reading speed of record-jar files: about 30 MB of zone-like records, read from
// memory and through a stream, and written back.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "recordjar/jar.hpp"

namespace {

// Locations and objects as a world builder writes them: aligned names, a
// continued alias line, exits, and a few paragraphs of description with an
// indented line; some records start directly with free text.
const std::string& zoneFile() {
  static const std::string file = [] {
    std::string out;
    out.reserve(32 << 20);
    out += "// A generated zone\n%%\n";
    for (int i = 0; out.size() < (30u << 20); ++i) {
      const std::string ref = "L" + std::to_string(i);
      out += "      Ref: " + ref + "\n";
      out += "     Name: a dusty room number " + std::to_string(i) + " of the old keep\n";
      out += "    Alias: ROOM CHAMBER HALL\n";
      out += "           KEEP" + std::to_string(i % 97) + "\n";
      out += "    Exits: N\u2192L" + std::to_string(i + 1) + " S\u2192L" + std::to_string(i > 0 ? i - 1 : 0) +
             " E\u2192L" + std::to_string(i + 7) + " UP\u2192L" + std::to_string(i + 13) + "\n";
      out += "  OnReset: 90s 3m\r\n";
      out += "   Vetoes: GET\u2192You can't take that. : DROP\u2192 Not here.\n";
      out += "\n";
      out += "This is a plain, dusty room with stone walls and a low ceiling.\n";
      out += "Cobwebs hang in every corner and the air smells of old smoke.\n";
      out += "    A faded banner hangs above the door.\n";
      out += "\n";
      out += "Footprints lead away through the dust towards the other exits.\n";
      out += "%%\n";
      if (i % 10 == 0) out += "\nA note pinned to the wall reads: beware of the stairs.\nIt is unsigned.\n%%\n";
    }
    return out;
  }();
  return file;
}

void BM_ReadMemory(benchmark::State& state) {
  const std::string& file = zoneFile();
  for (auto _ : state) {
    recordjar::Jar jar = recordjar::Read(file, "description");
    benchmark::DoNotOptimize(jar.data());
    // Freeing the records is the caller's cost, not the reader's.
    state.PauseTiming();
    jar = recordjar::Jar();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ReadMemory)->Unit(benchmark::kMillisecond);

void BM_ReadStream(benchmark::State& state) {
  const std::string& file = zoneFile();
  for (auto _ : state) {
    state.PauseTiming();
    std::istringstream in(file);
    state.ResumeTiming();
    recordjar::Jar jar = recordjar::Read(in, "description");
    benchmark::DoNotOptimize(jar.data());
    state.PauseTiming();
    jar = recordjar::Jar();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ReadStream)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
  const recordjar::Jar jar = recordjar::Read(zoneFile(), "description");
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = recordjar::WriteString(jar, "description");
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

}  // namespace
