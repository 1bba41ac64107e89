// What the world model costs: bytes per typical object and per location, and
// the time of copying a container, finding attributes and moving things.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "attr/attr.hpp"

namespace {

constexpr int kMany = 20000;

const std::string kDescription =
    "A small brass lamp, dented along one side. Its glass is sooty, but the wick still looks "
    "usable and there is a little oil left in it.";

std::size_t heapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

std::shared_ptr<has::Thing> object(int i) {
  return attr::NewThing({attr::NewName("a small brass lamp " + std::to_string(i % 10)),
                         attr::NewDescription(kDescription), attr::NewAlias({"LAMP", "BRASS"})});
}

std::shared_ptr<has::Thing> location(int i) {
  return attr::NewThing({attr::NewName("a dusty room of the old keep " + std::to_string(i % 10)),
                         attr::NewDescription(kDescription), attr::NewAlias({"ROOM", "KEEP"}), attr::NewInventory(),
                         attr::NewExits()});
}

// An object as the zone loader leaves it: name, description, two aliases (and
// its UID), and the Locate it gets from the location it is placed in.
void BM_MemoryPerObject(benchmark::State& state) {
  attr::Init();
  const auto room = location(0);
  const auto inv = attr::FindInventory(room);
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    for (int i = 0; i < kMany; ++i) {
      const auto t = object(i);
      inv->Add(t);
      inv->Enable(t);
    }
    const std::size_t after = heapInUse();
    state.counters["bytes_per_object"] = static_cast<double>(after - before) / kMany;
    state.counters["text_bytes"] = static_cast<double>(kDescription.size() + 20 + 4 + 5 + 8);
    state.PauseTiming();
    room->Free();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MemoryPerObject)->Iterations(1)->Unit(benchmark::kMillisecond);

// A location: the object's attributes plus an Inventory and Exits with four links.
void BM_MemoryPerLocation(benchmark::State& state) {
  attr::Init();
  for (auto _ : state) {
    std::vector<std::shared_ptr<has::Thing>> all;
    all.reserve(kMany);
    const std::size_t before = heapInUse();
    for (int i = 0; i < kMany; ++i) all.push_back(location(i));
    for (int i = 0; i < kMany; ++i) {
      const auto exits = attr::FindExits(all[i]);
      for (const int d : {0, 2, 4, 6}) {
        exits->Link(static_cast<has::Direction>(d), attr::FindInventory(all[(i + d + 1) % kMany]));
      }
    }
    const std::size_t after = heapInUse();
    state.counters["bytes_per_location"] = static_cast<double>(after - before) / kMany;
    state.PauseTiming();
    for (const auto& t : all) t->Free();
    all.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MemoryPerLocation)->Iterations(1)->Unit(benchmark::kMillisecond);

std::shared_ptr<has::Thing> containerOf(int n) {
  const auto box = location(0);
  const auto inv = attr::FindInventory(box);
  for (int i = 0; i < n; ++i) {
    const auto t = object(i);
    inv->Add(t);
    inv->Enable(t);
  }
  return box;
}

// Copying a container with 100 things, as a reset or the zone loader does.
void BM_CopyContainer(benchmark::State& state) {
  attr::Init();
  const auto box = containerOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto copy = box->Copy();
    benchmark::DoNotOptimize(copy.get());
    state.PauseTiming();
    copy->Free();
    copy.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  box->Free();
}
BENCHMARK(BM_CopyContainer)->Arg(100)->Unit(benchmark::kMicrosecond);

// Copying and freeing together: the whole cost a copy puts on the world.
void BM_CopyAndFreeContainer(benchmark::State& state) {
  attr::Init();
  const auto box = containerOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const auto copy = box->Copy();
    copy->Free();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  box->Free();
}
BENCHMARK(BM_CopyAndFreeContainer)->Arg(100)->Unit(benchmark::kMicrosecond);

// A finder on a location: the snapshot of the attribute list and the scan.
void BM_FindExits(benchmark::State& state) {
  attr::Init();
  const auto room = location(0);
  for (auto _ : state) benchmark::DoNotOptimize(attr::FindExits(room).get());
  room->Free();
}
BENCHMARK(BM_FindExits);

// A thing taken and dropped between a location and a player, many times.
void BM_MoveBackAndForth(benchmark::State& state) {
  attr::Init();
  const auto room = containerOf(20);
  const auto bob = location(1);
  const auto roomInv = attr::FindInventory(room);
  const auto bobInv = attr::FindInventory(bob);
  for (auto _ : state) {
    const auto t = roomInv->Contents()[10];
    roomInv->Move(t, bobInv);
    bobInv->Move(t, roomInv);
  }
  room->Free();
  bob->Free();
}
BENCHMARK(BM_MoveBackAndForth);

}  // namespace
