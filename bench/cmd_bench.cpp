// What a command costs in the command layer alone, without the network: a mix of
// the commands players type most, by one player in a room with another. Mostly
// the allocations of tokenizing, the message buffers and delivery, so it shows
// what the allocator and its object count cost per command.
#include <benchmark/benchmark.h>

#include <memory>
#include <string_view>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "logging/log.hpp"
#include "message/buffer.hpp"
#include "platform/memory.hpp"
#include "players/players.hpp"

namespace {

using enum has::Direction;

class Sink : public has::Writer {
 public:
  has::WriteResult Write(std::string_view data) override { return {data.size(), {}}; }
};

std::shared_ptr<has::Thing> room(std::string_view name, std::string_view description) {
  return attr::NewThing(
      {attr::NewName(name), attr::NewDescription(description), attr::NewInventory(), attr::NewExits()});
}

std::shared_ptr<has::Thing> place(const std::shared_ptr<has::Thing>& where, const std::shared_ptr<has::Thing>& t) {
  const auto inv = attr::FindInventory(where);
  inv->Add(t);
  inv->Enable(t);
  return t;
}

std::shared_ptr<has::Thing> player(std::string_view name, const std::shared_ptr<has::Writer>& out) {
  return attr::NewThing({attr::NewName(name), attr::NewAlias({std::string(name)}), attr::NewInventory(),
                         attr::NewPlayer(out, has::PromptStyle::kMarker)});
}

// One round: looking, walking there and back, talking, picking up and putting down.
constexpr std::string_view kRound[] = {"look",      "n",         "s",  "say hello there", "get ball", "examine ball",
                                       "drop ball", "inventory", "who"};

void BM_CommandMix(benchmark::State& state) {
  logging::Capture quiet;
  attr::Init();
  message::InitPool();
  cmd::Init();
  const auto hall = room("the hall", "A long hall with a high ceiling.");
  const auto yard = room("the yard", "A cobbled yard.");
  attr::FindExits(hall)->AutoLink(kNorth, attr::FindInventory(yard));
  place(hall, attr::NewThing({attr::NewName("a ball"), attr::NewAlias({"BALL"})}));
  const auto sink = std::make_shared<Sink>();
  const auto bob = place(hall, player("Bob", sink));
  const auto ann = place(hall, player("Ann", sink));
  players::Add(bob);
  players::Add(ann);
  for (auto _ : state) {
    for (const auto line : kRound) cmd::Parse(bob, line);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(kRound)));
  // The figure the statistics line shows, read as it reads it.
  state.counters["heap_objects"] = static_cast<double>(platform::ReadMemory().heapObjects);
  players::Remove(bob);
  players::Remove(ann);
  hall->Free();
  yard->Free();
}
BENCHMARK(BM_CommandMix)->Unit(benchmark::kMicrosecond);
// A fixed number of rounds, for counting cycles and instructions with perf stat.
BENCHMARK(BM_CommandMix)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
