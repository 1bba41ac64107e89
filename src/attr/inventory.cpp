/*
 * Moves things between two lists and keeps the counts and each thing's Locate in step with them. A
 * thing enters disabled_ through Add, Enable takes it into contents_, Move hands it to the
 * contents of another inventory, and Disable followed by Remove lets it go. Position relative to
 * split_ tells narratives from ordinary things without asking the thing again. Carried and
 * Outermost climb through parents and Locates instead of reading the lists. The list methods take
 * no lock themselves, so the caller must hold it.
 */
#include "attr/inventory.hpp"

#include <typeinfo>

#include <algorithm>
#include <iterator>
#include <limits>

#include "attr/attr.hpp"
#include "attr/internal/counters.hpp"
#include "config/inventory.hpp"

namespace attr {

namespace {

using Things = std::vector<std::shared_ptr<has::Thing>>;

Things::iterator find(Things& list, const std::shared_ptr<has::Thing>& t) {
  return std::find(list.begin(), list.end(), t);
}

}  // namespace

Inventory::Inventory() : brl_(internal::NextLockID()) {}

// The null inventory takes no lock ID, so that the first real inventory of a run
// still gets 0; its ID sorts after every real one.
Inventory::Inventory(NullTag tag) : Attribute(tag), brl_(std::numeric_limits<std::uint64_t>::max()) {}

const std::shared_ptr<Inventory>& Inventory::Null() {
  static const std::shared_ptr<Inventory> null = std::make_shared<Inventory>(NullTag{});
  return null;
}

void Inventory::Add(const std::shared_ptr<has::Thing>& t) {
  if (!Found() || !t) return;
  // The lists are not searched first: the caller must not add a thing that is already held. It
  // stays out of play until Enable.
  disabled_.push_back(t);
  const std::shared_ptr<has::Inventory> me = self<Inventory>();
  const auto locate = FindLocate(t);
  // An existing Locate is updated in place, which keeps its origin.
  if (locate->Found()) {
    locate->SetWhere(me);
  } else {
    t->Add({NewLocate(me)});
  }
}

// t must not refer to an element of disabled_ itself, since the erase shifts the elements and t is
// used afterwards.
void Inventory::Enable(const std::shared_ptr<has::Thing>& t) {
  if (!Found() || !t) return;
  const auto it = find(disabled_, t);
  if (it == disabled_.end()) return;
  disabled_.erase(it);
  if (FindNarrative(t)->Found()) {
    // Inserting in front and raising split_ together keeps the narratives contiguous; the one
    // enabled last comes first.
    contents_.insert(contents_.begin(), t);
    ++split_;
  } else {
    contents_.push_back(t);
  }
  if (FindPlayer(t)->Found()) ++playerCount_;
}

void Inventory::Disable(const std::shared_ptr<has::Thing>& t) {
  if (!Found() || !t) return;
  const auto it = find(contents_, t);
  if (it == contents_.end()) return;
  // The narrative decision was made when the thing was enabled; its position
  // says what it was, whatever attributes it has gained or lost since.
  const bool narrative = static_cast<std::size_t>(it - contents_.begin()) < split_;
  contents_.erase(it);
  disabled_.push_back(t);
  FindLocate(t)->SetWhere(self<Inventory>());
  if (narrative) --split_;
  if (FindPlayer(t)->Found()) --playerCount_;
}

void Inventory::Remove(const std::shared_ptr<has::Thing>& t) {
  if (!Found() || !t) return;
  const auto it = find(disabled_, t);
  if (it == disabled_.end()) return;
  disabled_.erase(it);
  // Swapping with a temporary gives the storage back, which clear() would not.
  if (disabled_.empty()) Things().swap(disabled_);
}

void Inventory::Move(const std::shared_ptr<has::Thing>& t, const std::shared_ptr<has::Inventory>& to) {
  if (!Found() || !t) return;
  // Moving into the shared null inventory would put the thing in every
  // location that lacks an inventory at once: treat it like no destination.
  auto* dest = dynamic_cast<Inventory*>(to.get());
  // The cast also gives null for an empty handle or another implementation of has::Inventory.
  // Returning here leaves the thing where it was.
  if (dest == nullptr || !dest->Found()) return;
  const auto it = find(contents_, t);
  if (it == contents_.end()) return;
  // Worked out before the erase, which invalidates the iterator. With split_ 2, index 1 is a
  // narrative and index 2 an ordinary thing.
  const bool narrative = static_cast<std::size_t>(it - contents_.begin()) < split_;
  contents_.erase(it);
  compact();
  if (narrative) {
    --split_;
    dest->contents_.insert(dest->contents_.begin(), t);
    ++dest->split_;
  } else {
    dest->contents_.push_back(t);
  }
  if (FindPlayer(t)->Found()) {
    --playerCount_;
    ++dest->playerCount_;
  }
  FindLocate(t)->SetWhere(to);
}

void Inventory::compact() {
  const auto n = static_cast<std::int64_t>(contents_.size());
  const auto c = static_cast<std::int64_t>(contents_.capacity());
  // Measures the capacity beyond twice the size: 5 things in room for 32 give 22. The signed types
  // matter, as 10 things in room for 16 give -4, which would wrap to a huge number if unsigned.
  if (c - 2 * n < config::Inventory.Compact) return;
  Things fitted;
  fitted.reserve(contents_.size());
  // Moves the handles, so no reference counts change; the old storage goes with fitted on return.
  std::move(contents_.begin(), contents_.end(), std::back_inserter(fitted));
  contents_.swap(fitted);
}

std::vector<std::shared_ptr<has::Thing>> Inventory::Contents() const {
  // A copy, so the caller can move things while walking through it.
  return Things(contents_.begin() + static_cast<std::ptrdiff_t>(split_), contents_.end());
}

std::vector<std::shared_ptr<has::Thing>> Inventory::Narratives() const {
  return Things(contents_.begin(), contents_.begin() + static_cast<std::ptrdiff_t>(split_));
}

std::vector<std::shared_ptr<has::Thing>> Inventory::Disabled() const { return disabled_; }

// Narratives are searched before ordinary things, and the first match wins. Disabled things are
// not found.
std::shared_ptr<has::Thing> Inventory::Search(std::string_view alias) const {
  for (const auto& t : contents_) {
    if (FindAlias(t)->HasAlias(alias)) return t;
  }
  return nullptr;
}

std::string Inventory::List() const {
  if (!Found()) return {};
  const std::size_t n = contents_.size() - split_;
  if (n == 0) return FindNarrative(Parent())->Found() ? "" : "It is empty.";
  auto name = [](const std::shared_ptr<has::Thing>& t) { return FindName(t)->NameText("Something"); };
  // Ordinary things are at the end, so the single one is the last: with 3 entries and split_ 2, n
  // is 1 and back() is entry 2.
  if (n == 1) return "It contains " + name(contents_.back()) + ".";
  std::string list = "It contains:";
  for (std::size_t i = split_; i < contents_.size(); ++i) {
    list += "\n  ";
    list += name(contents_[i]);
  }
  return list;
}

bool Inventory::Empty() const { return contents_.size() == split_; }

bool Inventory::Crowded() const { return playerCount_ > config::Inventory.CrowdSize; }

// Starts at the thing that owns this inventory, then goes to whatever holds that, and so on. For a
// purse in a sack held by a player it tests the purse, the sack and the player, and answers true
// at the player.
bool Inventory::Carried() const {
  if (!Found()) return false;
  for (auto p = Parent(); p;) {
    if (FindPlayer(p)->Found()) return true;
    const auto where = FindLocate(p)->Where();
    if (!where) return false;
    p = where->Parent();
  }
  return false;
}

// Climbs until the location is empty or null, so an inventory that nothing holds returns itself.
// Containment must be free of cycles, or the climb would not end.
std::shared_ptr<has::Inventory> Inventory::Outermost() {
  std::shared_ptr<has::Inventory> inv = self<Inventory>();
  for (;;) {
    const auto where = FindLocate(inv->Parent())->Where();
    if (!where || !where->Found()) return inv;
    inv = where;
  }
}

// A deep copy: going through Add and Enable gives each new thing its Locate and rebuilds split_
// and playerCount_. Front insertion reverses the narratives, so A, B, C with split_ 2 comes out as
// B, A, C.
std::shared_ptr<has::Attribute> Inventory::Copy() const {
  if (!Found()) return Null();
  auto copy = std::make_shared<Inventory>();
  for (const auto& t : contents_) {
    auto c = t->Copy();
    copy->Add(c);
    copy->Enable(c);
  }
  for (const auto& t : disabled_) copy->Add(t->Copy());
  return copy;
}

void Inventory::Free() {
  if (!Found()) return;
  // Taken out first: freeing a thing must not find itself still listed here.
  Things contents;
  Things disabled;
  contents.swap(contents_);
  disabled.swap(disabled_);
  // Reset along with the lists, so that split_ never exceeds the size of contents_ while the
  // things are being freed.
  split_ = 0;
  playerCount_ = 0;
  for (const auto& t : contents) t->Free();
  for (const auto& t : disabled) t->Free();
  Attribute::Free();
}

// The item total covers both lists, whereas players and split describe contents_ alone.
std::vector<std::string> Inventory::Dump() const {
  std::vector<std::string> lines{
      DumpFmt("%p %[1]T Lock ID: %d, %d items (players: %d, split: %d, disabled: %d):", object("*attr.Inventory"),
              LockID(), contents_.size() + disabled_.size(), playerCount_, split_, disabled_.size())};
  for (const auto* list : {&contents_, &disabled_}) {
    for (const auto& t : *list) {
      for (const auto& line : t->Dump()) lines.push_back(DumpFmt("%s", line));
    }
  }
  return lines;
}

std::shared_ptr<has::Attribute> Inventory::Unmarshal(std::string_view) const { return std::make_shared<Inventory>(); }

// Only that there is one: each thing inside is a record of its own.
void Inventory::Marshal(recordjar::Record& record) const {
  if (Found()) record["INVENTORY"] = "";
}

// The reference returned belongs to the caller, normally to be taken over by a WeakLink.
const internal::SharedLink<has::Inventory>* LinkTo(const std::shared_ptr<has::Inventory>& inventory) {
  if (!inventory) return nullptr;
  // Comparing the type is cheaper than a dynamic_cast, and every inventory of
  // the running world is one of ours.
  const has::Inventory& given = *inventory;
  if (typeid(given) != typeid(Inventory)) return internal::NewLink(inventory);
  // The exact type match above is what makes this static_cast valid.
  return static_cast<const Inventory&>(given).Link(inventory);
}

// Enable takes things only from disabled_, so Add must come first. Both skip empty handles.
std::shared_ptr<has::Inventory> NewInventory(std::initializer_list<std::shared_ptr<has::Thing>> things) {
  auto inv = std::make_shared<Inventory>();
  for (const auto& t : things) {
    inv->Add(t);
    inv->Enable(t);
  }
  return inv;
}

std::shared_ptr<has::Inventory> FindInventory(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Inventory>(t, Inventory::Null());
}

}  // namespace attr
