// What a reload costs: reading every zone file and checking the world they
// make beside the live one, then swapping in the one zone that changed, with
// players standing in it. For the shipped world and for the generated world
// of 10,000 locations. The pause is how long the swap held every location:
// the time no command could run.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "config/server.hpp"
#include "event/event.hpp"
#include "grid_world.hpp"
#include "logging/log.hpp"
#include "net/asio.hpp"
#include "tools/check/finding.hpp"
#include "tools/check/zones.hpp"
#include "tools/world/world.hpp"
#include "zones/reload.hpp"
#include "zones/zones.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPlayers = 100;  // standing in the zone that changes

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

fs::path freshDir() {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("hearth-reload-bench-" + std::to_string(rd()));
  fs::create_directories(dir / "zones");
  return dir;
}

// Loads the world of dir, puts the players into the zone, then reloads once
// per iteration after change(i) has edited that zone's file.
void reloads(benchmark::State& state, const fs::path& dir, const std::string& zone,
             const std::function<void(int)>& change) {
  attr::Init();
  tools::check::InitCommands();
  asio::io_context events;  // never run: the events only wait
  event::Init(events);
  config::Server.DataDir = dir.string();
  {
    const logging::Capture quiet;
    zones::Load();
  }
  std::vector<std::shared_ptr<has::Inventory>> places;
  for (const auto& l : zones::Locations()) {
    if (l.zone == zone) places.push_back(attr::FindInventory(l.thing));
  }
  std::vector<std::shared_ptr<has::Thing>> players;
  for (int i = 0; i < kPlayers && !places.empty(); ++i) {
    auto p =
        attr::NewThing({attr::NewPlayer({}, has::PromptStyle::kNone), attr::NewName("Player"), attr::NewInventory()});
    const auto& inv = places[static_cast<std::size_t>(i) * 7919 % places.size()];
    const attr::LockSet lock({inv});
    inv->Add(p);
    inv->Enable(p);
    players.push_back(std::move(p));
  }

  Clock::duration checking{}, swapping{}, paused{};
  std::size_t moved = 0;
  int n = 0;
  for (auto _ : state) {
    change(n++);
    const logging::Capture quiet;
    const auto start = Clock::now();
    tools::world::World world(zones::ZoneFiles());
    if (tools::check::HasErrors(tools::check::CheckWorld(world))) {
      state.SkipWithError("the world was refused");
      break;
    }
    const auto checked = Clock::now();
    const zones::Swapped s = zones::Swap(world.TakeZones());
    const auto swapped = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(swapped - start).count());
    checking += checked - start;
    swapping += swapped - checked;
    paused += s.paused;
    moved += s.moved;
  }
  const double runs = std::max(1, n);
  state.counters["load_check_ms"] = ms(checking) / runs;
  state.counters["swap_ms"] = ms(swapping) / runs;
  state.counters["pause_ms"] = ms(paused) / runs;
  state.counters["players_moved"] = static_cast<double>(moved) / runs;
  state.counters["locations"] = static_cast<double>(zones::Locations().size());
  for (const auto& p : players) {
    const auto where = attr::FindLocate(p)->Where();
    const attr::LockSet lock({where});
    where->Disable(p);
    where->Remove(p);
    p->Free();
  }
  zones::Unload();
  fs::remove_all(dir);
}

void BM_ReloadShippedWorld(benchmark::State& state) {
  const fs::path dir = freshDir();
  for (const auto& f : fs::directory_iterator(fs::path(HEARTH_SOURCE_DIR) / "data" / "zones")) {
    fs::copy_file(f.path(), dir / "zones" / f.path().filename());
  }
  const fs::path hall = dir / "zones" / "kindlewick.zam";
  std::ifstream in(hall, std::ios::binary);
  const std::string original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string from = "long and low";
  reloads(state, dir, "KINDLEWICK", [&](int i) {
    std::string text = original;
    text.replace(text.find(from), from.size(), i % 2 == 0 ? "long and low indeed" : from + ", as ever");
    std::ofstream(hall, std::ios::binary) << text;
  });
}
BENCHMARK(BM_ReloadShippedWorld)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReloadGeneratedWorld(benchmark::State& state) {
  const fs::path dir = freshDir();
  benchworld::WriteGrid(dir, {true, nullptr});
  reloads(state, dir, "BAND0", [&](int i) {
    benchworld::WriteBand(dir, 0, {true, i % 2 == 0 ? "A room, repainted." : "A room, painted again."});
  });
}
BENCHMARK(BM_ReloadGeneratedWorld)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
