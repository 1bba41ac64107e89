// What doors cost the commands: the veto question asked of a door on every
// move, open or closed, and OPEN followed by CLOSE, each holding both sides.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "logging/log.hpp"
#include "message/buffer.hpp"
#include "players/players.hpp"

namespace {

using enum has::Direction;

class Sink : public has::Writer {
 public:
  // Claims the whole text as written with an empty error, so the sender sees a complete delivery
  // and the text is dropped.
  has::WriteResult Write(std::string_view data) override { return {data.size(), {}}; }
};

std::shared_ptr<has::Thing> room(std::string_view name) {
  return attr::NewThing({attr::NewName(name), attr::NewInventory(), attr::NewExits()});
}

std::shared_ptr<has::Thing> place(const std::shared_ptr<has::Thing>& where, const std::shared_ptr<has::Thing>& t) {
  const auto inv = attr::FindInventory(where);
  inv->Add(t);
  inv->Enable(t);
  return t;
}

// The hall, with the oak door north into the yard and its other side there.
struct World {
  std::shared_ptr<has::Thing> hall = room("the hall");
  std::shared_ptr<has::Thing> yard = room("the yard");
  std::shared_ptr<has::Thing> door;

  World() {
    attr::Init();
    attr::FindExits(hall)->AutoLink(kNorth, attr::FindInventory(yard));
    door = attr::NewThing({attr::NewName("the oak door"), attr::NewAlias({"DOOR"}), attr::NewNarrative()});
    // EXIT→N names the same direction as the AutoLink above, so the door stands in the link
    // between hall and yard.
    door->Unmarshal(-1, {{"DOOR", "EXIT→N"}});
    place(hall, door);
    attr::FindDoor(door)->OtherSide();
  }
  ~World() {
    hall->Free();
    yard->Free();
  }
};

void BM_DoorVeto(benchmark::State& state) {
  const World w;
  const bool open = state.range(0) != 0;
  // Opened once, before the timed loop: Arg(1) measures an open door, Arg(0) leaves it as World
  // built it.
  if (open) attr::FindDoor(w.door)->Open();
  for (auto _ : state) {
    // The finder runs inside the loop, so each figure covers looking up the vetoes as well as
    // asking them about NORTH.
    benchmark::DoNotOptimize(attr::FindVetoes(w.door)->Check({"NORTH"}));
  }
  state.SetLabel(open ? "open" : "closed");
}
BENCHMARK(BM_DoorVeto)->Arg(0)->Arg(1);

void BM_OpenAndClose(benchmark::State& state) {
  // Declared before w and so destroyed after it: the capture is still in place while World's
  // destructor frees the rooms.
  logging::Capture quiet;
  const World w;
  message::InitPool();
  cmd::Init();
  const auto sink = std::make_shared<Sink>();
  const auto bob = place(w.hall, attr::NewThing({attr::NewName("Bob"), attr::NewAlias({"BOB"}), attr::NewInventory(),
                                                 attr::NewPlayer(sink, has::PromptStyle::kMarker)}));
  players::Add(bob);
  // One iteration is both commands. The close puts the door back, so that the next round's open
  // again meets a closed door.
  for (auto _ : state) {
    cmd::Parse(bob, "open door");
    cmd::Parse(bob, "close door");
  }
  // Bob leaves the player list before w goes out of scope and frees the hall he was placed in.
  players::Remove(bob);
}
BENCHMARK(BM_OpenAndClose)->Unit(benchmark::kMicrosecond);

}  // namespace
