/*
 * Holds a place's exits as a table of inventories indexed by direction, with an empty handle for
 * no exit. Link and Unlink change this side only; AutoLink and AutoUnlink also change the opposite
 * exit at the far end, reached through the inventory's parent. Within walks these tables outward
 * from a place, and List and Dump put them into words.
 */
#include "attr/exits.hpp"

#include <algorithm>

#include "attr/attr.hpp"

namespace attr {

namespace {

// One more than kDown, the highest value; the loops below cast each index back to a direction.
constexpr std::size_t kDirections = 10;

std::size_t index(has::Direction d) { return static_cast<std::size_t>(d); }

}  // namespace

Exits::Exits(NullTag tag) : Attribute(tag) {}

const std::shared_ptr<Exits>& Exits::Null() {
  static const std::shared_ptr<Exits> null = std::make_shared<Exits>(NullTag{});
  return null;
}

// Values past kDown come from no caller; they are ignored rather than written
// past the table.

void Exits::Link(has::Direction d, const std::shared_ptr<has::Inventory>& to) {
  if (!Found() || index(d) >= kDirections) return;
  exits_[index(d)] = to;
}

void Exits::Unlink(has::Direction d) {
  if (!Found() || index(d) >= kDirections) return;
  exits_[index(d)].reset();
}

void Exits::AutoLink(has::Direction d, const std::shared_ptr<has::Inventory>& to) {
  if (!Found() || index(d) >= kDirections) return;
  exits_[index(d)] = to;
  if (!to) return;
  const auto back = FindInventory(Parent());
  // A thing without an inventory cannot be walked into: no way back to link.
  if (!back->Found()) return;
  // With north leading to B, B's south is set to this thing's inventory. If B has no Exits,
  // FindExits gives the null handle, whose Link does nothing.
  FindExits(to->Parent())->Link(Opposite(d), back);
}

void Exits::AutoUnlink(has::Direction d) {
  if (!Found() || index(d) >= kDirections) return;
  // Taken out before the slot is cleared, because the far end is found through the old
  // destination.
  const auto old = std::move(exits_[index(d)]);
  exits_[index(d)].reset();
  if (old) FindExits(old->Parent())->Unlink(Opposite(d));
}

std::shared_ptr<has::Inventory> Exits::LeadsTo(has::Direction d) const {
  if (index(d) >= kDirections) return nullptr;
  return exits_[index(d)];
}

std::vector<std::shared_ptr<has::Inventory>> Exits::Surrounding() const {
  std::vector<std::shared_ptr<has::Inventory>> around;
  for (const auto& e : exits_) {
    if (e) around.push_back(e);
  }
  return around;
}

has::NormalizedDirection Exits::NormalizeDirection(std::string_view name) const {
  return attr::NormalizeDirection(name);
}

std::string Exits::ToName(has::Direction d) const { return DirectionName(d); }

std::vector<std::vector<std::shared_ptr<has::Inventory>>> Exits::Within(
    int moves, const std::shared_ptr<has::Inventory>& from) const {
  // Level 0 is the start and each round adds one level, even an empty one, so there are moves + 1
  // levels, or just the start if moves is 0 or less. In a two-way row A, B, C, two moves from A
  // give {A}, {B}, {C}: B's exit back to A is skipped as seen.
  std::vector<std::vector<std::shared_ptr<has::Inventory>>> levels{{from}};
  for (int k = 1; k <= moves; ++k) {
    std::vector<std::shared_ptr<has::Inventory>> level;
    // Only the finished levels count as seen, so a place reached twice from
    // the previous level is listed twice; callers treat a level as a set.
    auto seen = [&levels](const std::shared_ptr<has::Inventory>& s) {
      return std::any_of(levels.begin(), levels.end(),
                         [&s](const auto& l) { return std::find(l.begin(), l.end(), s) != l.end(); });
    };
    for (const auto& l : levels.back()) {
      if (!l) continue;
      for (const auto& s : FindExits(l->Parent())->Surrounding()) {
        if (!seen(s)) level.push_back(s);
      }
    }
    levels.push_back(std::move(level));
  }
  return levels;
}

std::string Exits::List() const {
  std::vector<std::string> owned;
  for (std::size_t i = 0; i < kDirections; ++i) {
    if (exits_[i]) owned.push_back(DirectionName(static_cast<has::Direction>(i)));
  }
  if (owned.empty()) return "You can see no immediate exits from here.";
  if (owned.size() == 1) return "The only exit you can see from here is " + owned[0] + ".";
  std::string list = "You can see exits ";
  // Takes all but the last name, which follows " and ": three exits read "north, east and south".
  for (std::size_t i = 0; i + 1 < owned.size(); ++i) {
    if (i > 0) list += ", ";
    list += owned[i];
  }
  list += " and ";
  list += owned.back();
  list += ".";
  return list;
}

std::shared_ptr<has::Attribute> Exits::Copy() const {
  if (!Found()) return Null();
  auto copy = std::make_shared<Exits>();
  // The copy leads to the same inventories; the places themselves are not copied and get no way
  // back to it.
  copy->exits_ = exits_;
  return copy;
}

void Exits::Free() {
  if (!Found()) return;
  // Clears this side only; exits elsewhere that lead here stay until they are unlinked.
  for (auto& e : exits_) e.reset();
  Attribute::Free();
}

std::vector<std::string> Exits::Dump() const {
  std::string links;
  for (std::size_t i = 0; i < kDirections; ++i) {
    if (!exits_[i]) continue;
    if (!links.empty()) links += ", ";
    links += DirectionName(static_cast<has::Direction>(i));
    links += ": ";
    links += FindName(exits_[i]->Parent())->NameText("Somewhere");
  }
  return {DumpFmt("%p %[1]T -> %s", object("*attr.Exits"), links)};
}

// The data is not read; the new table starts empty and is filled through Link or AutoLink.
std::shared_ptr<has::Attribute> Exits::Unmarshal(std::string_view) const { return std::make_shared<Exits>(); }

std::shared_ptr<has::Exits> NewExits() { return std::make_shared<Exits>(); }

std::shared_ptr<has::Exits> FindExits(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Exits>(t, Exits::Null());
}

}  // namespace attr
