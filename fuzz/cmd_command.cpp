// Runs arbitrary input lines as commands of a player in a small world of two
// rooms, another player and a few things. The world must survive every line:
// afterwards both players are still somewhere and still listed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// Output is thrown away; only the server's state matters here.
class Sink : public has::Writer {
 public:
  has::WriteResult Write(std::string_view data) override { return {data.size(), {}}; }
};

struct World {
  std::shared_ptr<Sink> sink = std::make_shared<Sink>();
  std::shared_ptr<has::Thing> hall, yard, ann, bob;

  std::shared_ptr<has::Thing> NewPlayer(const char* name) {
    auto t = attr::NewThing({attr::NewName(name), attr::NewAlias({name}), attr::NewInventory(),
                             attr::NewPlayer(sink, has::PromptStyle::kMarker)});
    return t;
  }

  World() {
    attr::Init();
    message::InitPool();
    cmd::Init();
    hall = attr::NewThing({attr::NewName("the hall"), attr::NewDescription("A hall."), attr::NewInventory(),
                           attr::NewExits(), attr::NewAlias({"HALL"})});
    yard = attr::NewThing(
        {attr::NewName("the yard"), attr::NewDescription("A yard."), attr::NewInventory(), attr::NewExits()});
    attr::FindExits(hall)->Link(kNorth, attr::FindInventory(yard));
    attr::FindExits(yard)->Link(kSouth, attr::FindInventory(hall));
    auto sign = attr::NewThing({attr::NewName("a sign"), attr::NewAlias({"SIGN"}), attr::NewNarrative(),
                                attr::NewWriting("Keep out."), attr::NewVetoes({attr::NewVeto("EXAMINE", "No.")})});
    auto box = attr::NewThing({attr::NewName("a box"), attr::NewAlias({"BOX"}), attr::NewInventory()});
    auto coin = attr::NewThing({attr::NewName("a coin"), attr::NewAlias({"COIN"})});
    ann = NewPlayer("ANN");
    bob = NewPlayer("BOB");
    auto place = [](const std::shared_ptr<has::Thing>& where, const std::shared_ptr<has::Thing>& t) {
      auto inv = attr::FindInventory(where);
      inv->Add(t);
      inv->Enable(t);
    };
    place(box, coin);
    place(hall, sign);
    place(hall, box);
    place(hall, ann);
    place(hall, bob);
    players::Add(ann);
    players::Add(bob);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static logging::Capture quiet;
  static World world;
  quiet.Clear();
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::string verb = cmd::Parse(world.ann, line);
  if (verb == "QUIT") {
    // Back into the world, as the front end's "1" would do.
    auto hall = attr::FindInventory(world.hall);
    hall->Add(world.ann);
    hall->Enable(world.ann);
    attr::FindPlayer(world.ann)->SetPromptStyle(has::PromptStyle::kMarker);
    players::Add(world.ann);
  }
  if (!attr::FindLocate(world.ann)->Where() || !players::Find(world.ann) || !players::Find(world.bob)) {
    std::abort();
  }
  return 0;
}
