// What one save costs for a player carrying 0, 10 and 100 things (every tenth
// a bag holding the next ones): the copy taken under the location's lock on the
// command's thread (Capture and Encode), and the write on a saving thread
// (temporary file, fsync, rename, fsync of the folder), with the file's size.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "files/files.hpp"
#include "persist/internal/world.hpp"
#include "persist/state.hpp"

namespace {

namespace fs = std::filesystem;

// Builds the room, player and carried things once, so that both benchmarks can call Save() on the
// same kind of load outside or inside their timed loops.
struct Carrier {
  std::shared_ptr<has::Thing> room;
  std::shared_ptr<has::Thing> player;

  explicit Carrier(int things) {
    attr::Init();
    room = attr::NewThing({attr::NewName("the hall"), attr::NewInventory(), attr::NewExits()});
    player = attr::NewThing({attr::NewName("Ann"), attr::NewInventory()});
    const auto hall = attr::FindInventory(room);
    // Held until the constructor ends; only the hall's inventory is named, though things also go
    // into the player's and the bags' inventories.
    const attr::LockSet lock({hall});
    hall->Add(player);
    hall->Enable(player);
    std::shared_ptr<has::Inventory> into = attr::FindInventory(player);
    for (int i = 0; i < things; ++i) {
      auto t = attr::NewThing({attr::NewName("a thing " + std::to_string(i)), attr::NewAlias({"THING"}),
                               attr::NewDescription("A thing of no importance, described at some length."),
                               attr::NewWriting("Number " + std::to_string(i))});
      // The inventory has to be attached before FindInventory(t) below looks for it.
      if (i % 10 == 0) t->Add({attr::NewInventory()});
      into->Add(t);
      into->Enable(t);
      // Bags nest rather than lie side by side: thing 0 goes to the player, 1 to 10 into thing 0,
      // 11 to 20 into thing 10. With 100 things the chain is ten bags deep.
      if (i % 10 == 0) into = attr::FindInventory(t);
    }
  }
  ~Carrier() { room->Free(); }

  std::string Save() const {
    const attr::LockSet lock({attr::FindInventory(room)});
    // The lock outlives the return expression, so encoding is done under it as well as the
    // capture.
    return persist::Encode(*persist::internal::Capture(player));
  }
};

void BM_CopyUnderTheLock(benchmark::State& state) {
  const Carrier c(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string s = c.Save();
    bytes = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CopyUnderTheLock)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_WriteOnASavingThread(benchmark::State& state) {
  const Carrier c(static_cast<int>(state.range(0)));
  // Encoded once before the loop, so the timing covers the write alone.
  const std::string bytes = c.Save();
  // The process id keeps runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("hearth-bench-persist-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "a.state.zam").string();
  const std::string tmp = (dir / "a.state.tmp").string();
  for (auto _ : state) {
    if (files::WriteFileReplacing(tmp, path, bytes, false).failed != files::Replaced::Step::kDone) {
      state.SkipWithError("write failed");
      // SkipWithError does not leave the loop by itself; breaking still reaches the folder's
      // removal below.
      break;
    }
  }
  fs::remove_all(dir);
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_WriteOnASavingThread)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
