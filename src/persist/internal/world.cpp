#include "persist/internal/world.hpp"

#include <unordered_map>
#include <utility>
#include <vector>

#include "attr/attr.hpp"
#include "zones/zones.hpp"

namespace persist::internal {

namespace {

// Far more than any chain of containers the limits let through: a bound on a
// walk through things this command does not hold.
constexpr int kMaxHops = 1000;

struct Carried {
  std::shared_ptr<has::Thing> thing;
  std::size_t in = 0;
  bool disabled = false;
};

using Numbers = std::unordered_map<const has::Inventory*, std::size_t>;
using Things = std::vector<std::shared_ptr<has::Thing>>;

// Every thing inside inv, each container before what it holds; false past the
// limits. Narratives are taken last first, because each one enabled goes to the
// front of its inventory.
bool walk(const std::shared_ptr<has::Inventory>& inv, std::size_t in, std::size_t depth, std::vector<Carried>& out,
          Numbers& numbers) {
  auto narratives = inv->Narratives();
  Things inPlay(narratives.rbegin(), narratives.rend());
  for (auto& t : inv->Contents()) inPlay.push_back(std::move(t));
  const Things disabled = inv->Disabled();
  for (const Things* list : {static_cast<const Things*>(&inPlay), &disabled}) {
    for (const auto& t : *list) {
      if (depth > kMaxDepth || out.size() >= kMaxThings) return false;
      out.push_back(Carried{t, in, list == &disabled});
      const std::size_t n = out.size();
      const auto inner = attr::FindInventory(t);
      if (!inner->Found()) continue;
      numbers[inner.get()] = n;
      if (!walk(inner, n, depth + 1, out, numbers)) return false;
    }
  }
  return true;
}

// The location of the zones at or around inv: outwards through the things
// that hold it. Each step reads a link with its own lock.
std::optional<Place> placeOf(std::shared_ptr<has::Inventory> inv) {
  for (int hop = 0; inv && hop < kMaxHops; ++hop) {
    const auto holder = inv->Parent();
    if (!holder) return std::nullopt;
    if (const auto* o = zones::FindOrigin(holder.get())) return Place{o->zoneRef, o->ref};
    inv = attr::FindLocate(holder)->Where();
  }
  return std::nullopt;
}

}  // namespace

std::optional<State> Capture(const std::shared_ptr<has::Thing>& player) {
  State state;
  const auto carried = attr::FindInventory(player);
  std::vector<Carried> things;
  Numbers numbers;
  if (carried->Found() && !walk(carried, 0, 1, things, numbers)) return std::nullopt;
  if (const auto where = attr::FindLocate(player)->Where()) state.location = placeOf(where);
  state.things.reserve(things.size());
  for (std::size_t i = 0; i < things.size(); ++i) {
    SavedThing saved;
    saved.in = things[i].in;
    saved.disabled = things[i].disabled;
    saved.fields = things[i].thing->Marshal();
    // Back into a container of the state, or to a location. A container out in
    // the world has no name that outlasts this run, so its location stands in
    // for it; the player's own hands are nowhere to go back to.
    if (const auto origin = attr::FindLocate(things[i].thing)->Origin(); origin && origin != carried) {
      if (const auto n = numbers.find(origin.get()); n != numbers.end() && n->second < i + 1) {
        saved.originThing = n->second;
      } else {
        saved.originPlace = placeOf(origin);
      }
    }
    state.things.push_back(std::move(saved));
  }
  return state;
}

Rebuilt Rebuild(const State& state, const std::shared_ptr<has::Thing>& player) {
  Rebuilt out;
  if (state.location) {
    const auto location = attr::FindInventory(zones::FindLocation(state.location->zone, state.location->ref));
    if (location->Found()) {
      out.location = location;
    } else {
      out.missing = state.location->zone + "/" + state.location->ref;
    }
  }
  const auto carried = attr::FindInventory(player);
  if (!carried->Found() || state.things.empty()) return out;
  {
    // Entering again after a try that found nowhere to enter: the things are
    // in hand already.
    const attr::LockSet lock({carried});
    if (!carried->Empty() || !carried->Disabled().empty() || !carried->Narratives().empty()) return out;
  }

  std::vector<std::shared_ptr<has::Thing>> things;
  things.reserve(state.things.size());
  for (const auto& saved : state.things) {
    auto t = attr::NewThing();
    t->Unmarshal(-1, saved.fields);
    things.push_back(std::move(t));
  }
  const attr::LockSet lock({carried});
  for (std::size_t i = 0; i < things.size(); ++i) {
    const SavedThing& saved = state.things[i];
    const auto& t = things[i];
    const auto into = saved.in == 0 ? carried : attr::FindInventory(things[saved.in - 1]);
    into->Add(t);
    if (!saved.disabled) into->Enable(t);
    std::shared_ptr<has::Inventory> origin;
    if (saved.originThing != 0) {
      origin = attr::FindInventory(things[saved.originThing - 1]);
    } else if (saved.originPlace) {
      origin = attr::FindInventory(zones::FindLocation(saved.originPlace->zone, saved.originPlace->ref));
    }
    if (origin && origin->Found()) attr::FindLocate(t)->SetOrigin(origin);
    // The reset it was waiting for did not outlast the save: it starts again.
    if (saved.disabled) attr::FindReset(t)->Schedule();
  }
  return out;
}

}  // namespace persist::internal
