#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "attr/attr.hpp"
#include "logging/log.hpp"
#include "recordjar/decode/decode.hpp"
#include "zones/internal/zone.hpp"
#include "zones/zones.hpp"

namespace zones::internal {

namespace {

using recordjar::decode::KeywordList;
using recordjar::decode::PairList;

std::string_view field(const recordjar::Record& record, const std::string& name) {
  const auto it = record.find(name);
  return it == record.end() ? std::string_view() : std::string_view(it->second);
}

Problem problemAt(const Zone& zone, const std::string& ref, const TaggedThing& t, const std::string& fieldName,
                  Problem::Kind kind, std::string target) {
  Problem p;
  p.kind = kind;
  p.source = Source{zone.file, t.recno, LineOf(t, fieldName)};
  p.field = fieldName;
  p.zone = zone.ref;
  p.ref = ref;
  p.target = std::move(target);
  return p;
}

// Templates are reached by no one else, so the lock is not contended; it is taken
// all the same, as for every addition to an inventory.
void place(const std::shared_ptr<has::Inventory>& inv, const std::shared_ptr<has::Thing>& t) {
  attr::LockSet lock({inv});
  inv->Add(t);
  inv->Enable(t);
}

// A placed copy remembers where it belongs, and so does everything inside it.
void placeCopy(Zone& zone, const std::shared_ptr<has::Inventory>& inv, const std::shared_ptr<has::Thing>& copy) {
  inv->Add(copy);
  inv->Enable(copy);
  copy->SetOrigins();
  // Only the placed copy starts acting, and only once the zone is live; the
  // copies nested inside it do not.
  if (attr::FindAction(copy)->Found()) zone.actors.push_back(copy);
}

// The templates of one zone as numbers, in store order, and the placements of
// templates inside templates that the zone's records ask for. Which of those
// are made decides what one copy of each template holds.
//
// A placement is refused when the container is the placed thing or already
// inside it, judged in the order the records are read, against the placements
// made before it. Searching the containment for every placement would take time
// that grows with the square of a long chain of containers; instead the
// strongly connected parts of everything asked for are found first, in one pass:
// a placement between two parts can close no loop, and only one within a part
// is searched for, only within its part, and from both ends at once, so that
// the search stops when the smaller side is done: joining two chains costs the
// shorter one.
class Containment {
 public:
  explicit Containment(Zone& zone) {
    for (auto& [ref, t] : zone.store) {
      number_.emplace(ref, refs_.size());
      refs_.push_back(&ref);
      things_.push_back(&t);
    }
    asked_.resize(refs_.size());
    holds_.resize(refs_.size());
    heldBy_.resize(refs_.size());
  }

  std::size_t Size() const { return refs_.size(); }
  // The template's number, or Size() for a reference that names none.
  std::size_t Find(const std::string& ref) const {
    const auto it = number_.find(ref);
    return it == number_.end() ? Size() : it->second;
  }
  const std::string& Ref(std::size_t t) const { return *refs_[t]; }
  TaggedThing& Thing(std::size_t t) const { return *things_[t]; }

  // A placement the records ask for; all are asked for before any is made.
  void Ask(std::size_t container, std::size_t placed) {
    asked_[container].push_back(placed);
    ++askedCount_;
  }

  // Makes the placement unless it would put a thing inside itself.
  bool Place(std::size_t container, std::size_t placed) {
    if (part_.empty()) findParts();
    if (container == placed) return false;
    if (part_[container] == part_[placed] && reaches(placed, container)) return false;
    holds_[container].push_back(placed);
    heldBy_[placed].push_back(container);
    return true;
  }

  // For each template, what one copy of it makes: the levels of containers,
  // itself included, and the number of things, counted up to a bound.
  struct Extent {
    int levels = 1;
    std::uint64_t things = 1;
  };
  std::vector<Extent> Extents() const {
    std::vector<Extent> extents(Size());
    const auto order = topological();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      Extent& e = extents[*it];
      for (const std::size_t c : holds_[*it]) {
        e.levels = std::max(e.levels, extents[c].levels + 1);
        e.things = std::min(e.things + extents[c].things, kBound);
      }
    }
    return extents;
  }

  // The templates, contents before their containers: freeing them in this
  // order frees each once and never recurses, however deep the containers go.
  std::vector<std::size_t> ContentsFirst() const {
    auto order = topological();
    std::reverse(order.begin(), order.end());
    return order;
  }

  // Counts of things beyond this are all "too many".
  static constexpr std::uint64_t kBound = std::numeric_limits<std::uint32_t>::max();

 private:
  // Tarjan's strongly connected parts of the placements asked for, without
  // recursion: a chain of containers may be as long as the file allows.
  void findParts() {
    const std::size_t n = Size();
    constexpr std::size_t kUnseen = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> index(n, kUnseen), low(n, 0);
    std::vector<bool> onStack(n, false);
    std::vector<std::size_t> stack;
    std::vector<std::pair<std::size_t, std::size_t>> calls;  // (template, next placement to follow)
    part_.assign(n, 0);
    std::size_t counter = 0, parts = 0;
    for (std::size_t root = 0; root < n; ++root) {
      if (index[root] != kUnseen) continue;
      const auto visit = [&](std::size_t v) {
        index[v] = low[v] = counter++;
        stack.push_back(v);
        onStack[v] = true;
        calls.emplace_back(v, 0);
      };
      visit(root);
      while (!calls.empty()) {
        const std::size_t v = calls.back().first;
        const std::size_t next = calls.back().second;
        if (next < asked_[v].size()) {
          ++calls.back().second;
          const std::size_t w = asked_[v][next];
          if (index[w] == kUnseen) {
            visit(w);
          } else if (onStack[w]) {
            low[v] = std::min(low[v], index[w]);
          }
          continue;
        }
        calls.pop_back();
        if (low[v] == index[v]) {
          std::size_t w = 0;
          do {
            w = stack.back();
            stack.pop_back();
            onStack[w] = false;
            part_[w] = parts;
          } while (w != v);
          ++parts;
        }
        if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[v]);
      }
    }
    down_.assign(n, 0);
    up_.assign(n, 0);
    // Enough for any zone that means what it says; a file that ties thousands
    // of templates into one knot of references runs out of it, and its further
    // placements within the knot are then refused as recursive, which each
    // of them is as written.
    budget_ = (std::uint64_t{1} << 20) + 16 * (n + askedCount_);
  }

  // Whether to is inside from through the placements made (from != to): a
  // search down from from and one up from to, a step each in turn, until they
  // meet or one runs out.
  bool reaches(std::size_t from, std::size_t to) {
    ++epoch_;
    const std::size_t part = part_[from];
    std::vector<std::size_t> down{from}, up{to};
    down_[from] = epoch_;
    up_[to] = epoch_;
    // One node of a search: false when it meets the other side.
    const auto step = [&](std::vector<std::size_t>& todo, const std::vector<std::vector<std::size_t>>& next,
                          std::vector<std::uint64_t>& mine, const std::vector<std::uint64_t>& theirs) {
      const std::size_t v = todo.back();
      todo.pop_back();
      for (const std::size_t w : next[v]) {
        if (budget_ == 0) return false;
        --budget_;
        if (part_[w] != part || mine[w] == epoch_) continue;
        if (theirs[w] == epoch_) return false;
        mine[w] = epoch_;
        todo.push_back(w);
      }
      return true;
    };
    while (!down.empty() && !up.empty()) {
      if (!step(down, holds_, down_, up_) || !step(up, heldBy_, up_, down_)) return true;
    }
    return false;
  }

  // Containers before what they hold (Kahn's order): the placements made hold
  // no loop.
  std::vector<std::size_t> topological() const {
    const std::size_t n = Size();
    std::vector<std::size_t> in(n, 0);
    for (const auto& list : holds_) {
      for (const std::size_t c : list) ++in[c];
    }
    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t v = 0; v < n; ++v) {
      if (in[v] == 0) order.push_back(v);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
      for (const std::size_t c : holds_[order[i]]) {
        if (--in[c] == 0) order.push_back(c);
      }
    }
    assert(order.size() == n);
    return order;
  }

  std::unordered_map<std::string, std::size_t> number_;
  std::vector<const std::string*> refs_;  // the store's keys
  std::vector<TaggedThing*> things_;      // the store's values
  std::vector<std::vector<std::size_t>> asked_;
  std::size_t askedCount_ = 0;
  std::vector<std::vector<std::size_t>> holds_;   // the placements made, container to placed
  std::vector<std::vector<std::size_t>> heldBy_;  // the same, placed to container
  std::vector<std::size_t> part_;                 // strongly connected part of each template
  std::vector<std::uint64_t> down_, up_;          // epoch_ of the last search that reached it, each way
  std::uint64_t epoch_ = 0;
  std::uint64_t budget_ = 0;  // steps left for searches in this zone
};

// What the records of stages 1 and 2 name, in the order they are read: a
// placement among templates, or a reference to nothing.
struct Mention {
  std::size_t record;     // the template whose field names it
  std::size_t container;  // a template, or Size() when target names none
  std::size_t placed;
  std::string target;  // as written, upper case
};

std::vector<Mention> mentions(Zone& zone, Containment& c, const std::string& fieldName, bool byInventory) {
  std::vector<Mention> out;
  for (std::size_t s = 0; s < c.Size(); ++s) {
    for (auto& target : KeywordList(field(c.Thing(s).record, fieldName))) {
      const std::size_t t = c.Find(target);
      if (t == c.Size() && zone.locations.contains(target)) continue;  // handled when copies are made
      const std::size_t container = byInventory ? s : t;
      const std::size_t placed = byInventory ? t : s;
      if (t != c.Size()) c.Ask(container, placed);
      out.push_back(Mention{s, t == c.Size() ? c.Size() : container, placed, std::move(target)});
    }
  }
  return out;
}

void linkStoreInventories(Zone& zone, Containment& c, const std::vector<Mention>& asked) {
  logging::Printf("  Linking temporary store inventories");
  for (const auto& m : asked) {
    TaggedThing& s = c.Thing(m.record);
    const std::string& ref = c.Ref(m.record);
    const SourceScope at(zone.file, s.recno, LineOf(s, "INVENTORY"));
    if (m.container == c.Size()) {
      Problem p = problemAt(zone, ref, s, "INVENTORY", Problem::Kind::kInventoryNotFound, m.target);
      p.text = logging::Sprintf("Invalid Inventory reference: ref not found %s", m.target);
      Report(p);
    } else if (!c.Place(m.container, m.placed)) {
      Problem p = problemAt(zone, ref, s, "INVENTORY", Problem::Kind::kRecursiveInventory, m.target);
      p.text = logging::Sprintf("Recursive Inventory reference: cannot put %s into %s", m.target, ref);
      Report(p);
    } else {
      place(attr::FindInventory(s.thing), c.Thing(m.placed).thing);
    }
  }
}

void linkStoreLocations(Zone& zone, Containment& c, const std::vector<Mention>& asked) {
  logging::Printf("  Linking temporary store locations");
  for (const auto& m : asked) {
    TaggedThing& s = c.Thing(m.record);
    const std::string& ref = c.Ref(m.record);
    const SourceScope at(zone.file, s.recno, LineOf(s, "LOCATION"));
    if (m.container == c.Size()) {
      Problem p = problemAt(zone, ref, s, "LOCATION", Problem::Kind::kLocationNotFound, m.target);
      p.text = logging::Sprintf("Invalid Location reference, ref not found %s", m.target);
      Report(p);
    } else if (!c.Place(m.container, m.placed)) {
      Problem p = problemAt(zone, ref, s, "LOCATION", Problem::Kind::kRecursiveLocation, m.target);
      p.text = logging::Sprintf("Recursive Location reference: cannot put %s into %s", ref, m.target);
      Report(p);
    } else {
      const auto& t = c.Thing(m.container).thing;
      if (!attr::FindInventory(t)->Found()) t->Add({attr::NewInventory()});
      place(attr::FindInventory(t), s.thing);
    }
  }
}

void addLocationInventories(Zone& zone) {
  logging::Printf("  Checking exits");
  for (auto& [ref, l] : zone.locations) {
    if (!attr::FindInventory(l.thing)->Found()) l.thing->Add({attr::NewInventory()});
  }
}

// No copy exists yet, so nothing else can reach these locations: no locks.
void linkExits(Zone& zone) {
  logging::Printf("  Linking exits");
  for (auto& [ref, l] : zone.locations) {
    const SourceScope at(zone.file, l.recno, LineOf(l, "EXITS"));
    const auto exits = attr::FindExits(l.thing);
    for (const auto& [word, target] : PairList(field(l.record, "EXITS"))) {
      if (target.empty()) continue;
      const has::NormalizedDirection d = exits->NormalizeDirection(word);
      if (!d.Ok()) {
        Problem p = problemAt(zone, ref, l, "EXITS", Problem::Kind::kInvalidDirection, word);
        p.text = logging::Sprintf("Location %s: invalid direction ignored %s", ref, word);
        Report(p);
      } else if (const auto to = zone.locations.find(target); to != zone.locations.end()) {
        exits->Link(d.direction, attr::FindInventory(to->second.thing));
      } else {
        Problem p = problemAt(zone, ref, l, "EXITS", Problem::Kind::kMissingExit, target);
        p.direction = exits->ToName(d.direction);
        p.text = logging::Sprintf("Location %s: cannot link %s exit to missing ref %s", ref, p.direction, target);
        Report(p);
      }
    }
  }
}

// The copies placed in the zone so far, held to the limits of kMaxThingsPerZone
// and kMaxNesting before a copy is made, so that a refused one costs nothing.
class Copies {
 public:
  explicit Copies(const Containment& c) : extents_(c.Extents()) {}

  // Whether a copy of template t fits; if not, says why in a line naming the
  // record whose field (of ref, in t's zone) places it into container.
  bool Fit(const Zone& zone, const TaggedThing& record, const std::string& ref, const std::string& fieldName,
           std::size_t t, const std::string& placedRef, const std::string& container) {
    const auto& e = extents_[t];
    if (e.levels > kMaxNesting) {
      Problem p = problemAt(zone, ref, record, fieldName, Problem::Kind::kTooDeep, placedRef);
      p.location = container;
      p.count = static_cast<std::uint64_t>(e.levels);
      p.text = logging::Sprintf("[Record %d] Nesting too deep: cannot put %s into %s, %d levels (at most %d)",
                                record.recno, placedRef, container, e.levels, kMaxNesting);
      Report(p);
      return false;
    }
    if (e.things > kMaxThingsPerZone - placed_) {
      Problem p = problemAt(zone, ref, record, fieldName, Problem::Kind::kTooMany, placedRef);
      p.location = container;
      p.text = logging::Sprintf("[Record %d] Too many things: cannot put %s into %s, a zone places at most %d",
                                record.recno, placedRef, container, kMaxThingsPerZone);
      Report(p);
      return false;
    }
    placed_ += e.things;
    return true;
  }

 private:
  std::vector<Containment::Extent> extents_;
  std::uint64_t placed_ = 0;  // never above kMaxThingsPerZone
};

void copyInventories(Zone& zone, const Containment& c, Copies& copies) {
  logging::Printf("  Copying (Inventory)");
  for (auto& [ref, l] : zone.locations) {
    const SourceScope at(zone.file, l.recno, LineOf(l, "INVENTORY"));
    const auto inv = attr::FindInventory(l.thing);
    attr::LockSet lock({inv});
    for (const auto& placed : KeywordList(field(l.record, "INVENTORY"))) {
      if (const std::size_t t = c.Find(placed); t != c.Size()) {
        if (!copies.Fit(zone, l, ref, "INVENTORY", t, placed, ref)) continue;
        const auto copy = c.Thing(t).thing->Copy();
        placeCopy(zone, inv, copy);
        ObservePlaced(zone, placed, c.Thing(t), ref, copy);
      } else {
        Problem p = problemAt(zone, ref, l, "INVENTORY", Problem::Kind::kInventoryNotFound, placed);
        p.targetIsLocation = zone.locations.contains(placed);
        p.text = logging::Sprintf("Invalid Inventory reference: ref not found %s", placed);
        Report(p);
      }
    }
  }
}

void copyLocations(Zone& zone, const Containment& c, Copies& copies) {
  logging::Printf("  Copying (Location)");
  for (std::size_t t = 0; t < c.Size(); ++t) {
    const std::string& ref = c.Ref(t);
    const TaggedThing& s = c.Thing(t);
    const SourceScope at(zone.file, s.recno, LineOf(s, "LOCATION"));
    for (const auto& where : KeywordList(field(s.record, "LOCATION"))) {
      if (const auto l = zone.locations.find(where); l != zone.locations.end()) {
        if (!copies.Fit(zone, s, ref, "LOCATION", t, ref, where)) continue;
        const auto copy = s.thing->Copy();
        const auto inv = attr::FindInventory(l->second.thing);
        {
          attr::LockSet lock({inv});
          placeCopy(zone, inv, copy);
        }
        ObservePlaced(zone, ref, s, where, copy);
      } else if (c.Find(where) == c.Size()) {
        Problem p = problemAt(zone, ref, s, "LOCATION", Problem::Kind::kInventoryNotFound, where);
        p.text = logging::Sprintf("Invalid Inventory reference: ref not found %s", where);
        Report(p);
      }
    }
  }
}

// Every template is freed, contents before containers: each is then freed
// once, and freeing a container finds its contents freed already.
void closeStore(Zone& zone, const Containment& c) {
  logging::Printf("  Closing down temporary store");
  for (auto& [ref, s] : zone.store) recordjar::Record().swap(s.record);
  for (const std::size_t t : c.ContentsFirst()) c.Thing(t).thing->Free();
  TaggedThings().swap(zone.store);
}

}  // namespace

void Assemble(Zone& zone) {
  Containment c(zone);
  const auto byInventory = mentions(zone, c, "INVENTORY", true);
  const auto byLocation = mentions(zone, c, "LOCATION", false);
  linkStoreInventories(zone, c, byInventory);
  linkStoreLocations(zone, c, byLocation);
  addLocationInventories(zone);
  linkExits(zone);
  Copies copies(c);
  copyInventories(zone, c, copies);
  copyLocations(zone, c, copies);
  closeStore(zone, c);
}

}  // namespace zones::internal
