/*
 * Builds, searches, copies, saves and frees things, each a list of attributes. A change locks the
 * thing, copies the current list, edits the copy and publishes it as a new snapshot, so a reader
 * still on the old one is undisturbed. Copy, Dump, Marshal and SetOrigins reach other objects
 * without holding this thing's lock. newThing registers and counts a thing before adding its
 * attributes; the first Free takes it off the count, and the destructor ends the registration.
 */
#include "attr/thing.hpp"

#include <typeinfo>

#include "attr/attr.hpp"
#include "attr/attribute.hpp"
#include "attr/internal/counters.hpp"
#include "attr/internal/registry.hpp"
#include "attr/internal/things.hpp"
#include "config/debug.hpp"
#include "logging/log.hpp"
#include "text/unicode.hpp"

namespace attr {

namespace {

constexpr std::string_view kThingType = "*attr.Thing";

// Fields that the zone loader and the account code read themselves.
bool ignoredField(std::string_view name) {
  // Upper-casing makes the test ignore case: "Ref" and "REF" are both skipped.
  const std::string upper = text::Upper(name);
  return upper == "REF" || upper == "LOCATION" || upper == "ZONELINKS";
}

std::shared_ptr<has::Thing> newThing(const std::shared_ptr<has::Attribute>* first,
                                     const std::shared_ptr<has::Attribute>* last) {
  const bool debug = config::Debug.Things;
  auto t = std::make_shared<Thing>(internal::NextUID(), debug);
  internal::AddLiveThing(Identity(static_cast<const has::Thing*>(t.get())), t);
  internal::ThingCreated();
  // Done here and not in the constructor: Add calls shared_from_this, which throws until a
  // shared_ptr owns the thing.
  t->Add(std::vector<std::shared_ptr<has::Attribute>>(first, last));
  if (debug) logging::Printf("NewThing: %s: %q", t->String(), FindName(t)->NameText("?"));
  return t;
}

}  // namespace

Thing::Thing(std::string uid, bool logFinal) : uid_(std::move(uid)), null_(false), logFinal_(logFinal) {}

Thing::Thing() : null_(true), logFinal_(false) {}

Thing::~Thing() {
  // Whoever reads the list holds the thing: nobody can be reading it now.
  std::unique_ptr<const Snapshot> last(snapshot_.load(std::memory_order_acquire));
  if (null_) return;
  if (logFinal_) logging::Printf("Finalizing: %s", String());
  // The same cast as in newThing, so that the key is the one the thing was registered under.
  internal::RemoveLiveThing(Identity(static_cast<const has::Thing*>(this)));
}

std::unique_ptr<const Thing::Snapshot> Thing::Snapshot::Make(std::vector<Entry> entries) {
  if (entries.empty()) return nullptr;
  // Entries start right after the header, whose size is a multiple of its own alignment; that
  // address suits Entry only while Entry's alignment is no stricter.
  static_assert(alignof(Entry) <= alignof(Snapshot));
  void* memory = ::operator new(sizeof(Snapshot) + entries.size() * sizeof(Entry));
  // The header claims the full count before the entries exist, and its destructor destroys that
  // many. Moving a shared_ptr and a pointer cannot throw, so it never runs over entries that were
  // not built.
  auto* s = new (memory) Snapshot(entries.size());
  std::uninitialized_move(entries.begin(), entries.end(), s->entries());
  return std::unique_ptr<const Snapshot>(s);
}

void Thing::publish(std::unique_ptr<const Snapshot> next) { internal::Replace(snapshot_, std::move(next)); }

template <class It>
void Thing::add(It first, It last) {
  if (null_ || first == last) return;
  const std::shared_ptr<has::Thing> me = shared_from_this();
  locks::MutexLock lock(mu_);
  // A view into the current snapshot, which nobody can replace while mu_ is held; its entries are
  // copied before publish retires it.
  const auto now = current();
  std::vector<Entry> next;
  next.reserve(now.size() + static_cast<std::size_t>(std::distance(first, last)));
  next.assign(now.begin(), now.end());
  // The handles given must not be null, since they are dereferenced. The parent is set before the
  // publish, so an attribute does not enter the list without one. Duplicates are not filtered out.
  for (; first != last; ++first) {
    (*first)->SetParent(me);
    // The kinds are looked up once here, so that find needs only a mask test per entry.
    next.push_back({*first, &internal::KindsOf(**first)});
  }
  publish(Snapshot::Make(std::move(next)));
}

void Thing::Add(std::initializer_list<std::shared_ptr<has::Attribute>> attrs) { add(attrs.begin(), attrs.end()); }

void Thing::Add(const std::vector<std::shared_ptr<has::Attribute>>& attrs) { add(attrs.begin(), attrs.end()); }

std::vector<std::shared_ptr<has::Attribute>> Thing::Attrs() const {
  internal::hazard::Guard guard;
  // The guard keeps the snapshot from being freed while its handles are copied; afterwards the
  // copies keep the attributes alive.
  const auto entries = entriesOf(guard.Protect(snapshot_));
  std::vector<std::shared_ptr<has::Attribute>> attrs;
  attrs.reserve(entries.size());
  for (const Entry& e : entries) attrs.push_back(e.attr);
  return attrs;
}

const Thing* ThingOf(const std::shared_ptr<has::Thing>& t) {
  // Comparing the type is cheaper than a dynamic_cast, and every thing of the
  // running world is one of ours.
  const has::Thing* thing = t.get();
  if (thing == nullptr || typeid(*thing) != typeid(Thing)) return nullptr;
  return static_cast<const Thing*>(thing);
}

// The first entry in list order that shares a bit with kinds wins: 0b0110 matches a mask of 0b0100
// but not 0b1001. found is written only on a match.
std::shared_ptr<has::Attribute> Thing::find(internal::KindMask kinds, const internal::ClassKinds*& found) const {
  internal::hazard::Guard guard;
  for (const Entry& e : entriesOf(guard.Protect(snapshot_))) {
    if ((e.kinds->mask & kinds) != 0) {
      found = e.kinds;
      return e.attr;
    }
  }
  return nullptr;
}

std::shared_ptr<has::Attribute> Thing::FindKind(internal::KindMask kinds) const {
  const internal::ClassKinds* found = nullptr;
  return find(kinds, found);
}

// Both searches run from the end, and each handle given takes out at most one entry: removing {a}
// from [a, b, a] leaves [a, b]. A handle that is not held is passed over.
void Thing::Remove(std::initializer_list<std::shared_ptr<has::Attribute>> attrs) {
  if (null_) return;
  locks::MutexLock lock(mu_);
  const auto now = current();
  std::vector<Entry> next(now.begin(), now.end());
  bool changed = false;
  for (auto given = std::rbegin(attrs); given != std::rend(attrs); ++given) {
    for (auto held = next.rbegin(); held != next.rend(); ++held) {
      if (held->attr != *given) continue;
      held->attr->SetParent(nullptr);
      // base() points one past a reverse iterator's element: for index 2 it gives 3, and after
      // std::next it gives 2, the place to erase. Erasing invalidates held, hence the break.
      next.erase(std::next(held).base());
      changed = true;
      break;
    }
  }
  if (changed) publish(Snapshot::Make(std::move(next)));
}

void Thing::Free() {
  if (null_) return;
  // The list is emptied under the lock and the attributes are freed after it:
  // freeing an inventory frees the things inside, and no thing's lock is ever
  // held while another thing's is taken, in either direction.
  std::vector<std::shared_ptr<has::Attribute>> freed;
  {
    locks::MutexLock lock(mu_);
    // Copied out first, because publishing null retires the snapshot that holds these handles. A
    // second Free finds an empty list.
    for (const Entry& e : current()) freed.push_back(e.attr);
    if (!freed.empty()) publish(nullptr);
    // A thing freed twice (for example by its own junking and then by its
    // container) is still one thing fewer.
    if (!freed_.exchange(true)) internal::ThingFreed();
  }
  for (const auto& a : freed) a->Free();
}

std::shared_ptr<has::Thing> Thing::Copy() const {
  if (null_) return NullThing();
  const auto attrs = Attrs();
  std::vector<std::shared_ptr<has::Attribute>> copies;
  copies.reserve(attrs.size());
  for (const auto& a : attrs) copies.push_back(a->Copy());
  return NewThing(copies);
}

void Thing::SetOrigins() {
  if (null_) return;
  const std::shared_ptr<has::Thing> me = std::const_pointer_cast<Thing>(shared_from_this());
  const auto locate = FindLocate(me);
  if (const auto where = locate->Where()) {
    const auto container = FindInventory(where->Parent());
    if (container->Found()) locate->SetOrigin(container);
  }
  const auto inv = FindInventory(me);
  if (!inv->Found()) return;
  // Disabled things get an origin too, although they are out of play. For a box holding a coin,
  // the coin's origin becomes the box's inventory, and the recursion then does the same for what
  // the coin holds.
  for (const auto& list : {inv->Contents(), inv->Narratives(), inv->Disabled()}) {
    for (const auto& c : list) {
      FindLocate(c)->SetOrigin(inv);
      c->SetOrigins();
    }
  }
}

std::string Thing::String() const {
  return logging::Sprintf("%p %[1]T %s",
                          logging::Object{null_ ? nullptr : Identity(static_cast<const has::Thing*>(this)), kThingType},
                          uid_);
}

// Works on a snapshot, like Copy: a Locate's line names the thing's container,
// whose lock must not be taken while this one is held.
std::vector<std::string> Thing::Dump() const {
  const auto attrs = Attrs();
  std::vector<std::string> lines{DumpFmt("%s, %d attributes:", String(), attrs.size())};
  for (const auto& a : attrs) {
    for (const auto& line : a->Dump()) lines.push_back(DumpFmt("%s", line));
  }
  return lines;
}

void Thing::Unmarshal(int recno, const recordjar::Record& record) {
  if (null_) return;
  // Added at once: one snapshot rather than one per field.
  std::vector<std::shared_ptr<has::Attribute>> read;
  for (const auto& [name, data] : record) {
    if (ignoredField(name)) continue;
    const auto kind = internal::FindMarshaler(name);
    if (!kind) {
      // With -1 the message leaves out the record number.
      if (recno == -1) {
        logging::Printf("Unknown attribute: %s", name);
      } else {
        logging::Printf("[Record: %d] Unknown attribute: %s", recno, name);
      }
      continue;
    }
    // An empty result is dropped here, because add dereferences each handle.
    if (auto a = kind->Unmarshal(data)) read.push_back(std::move(a));
  }
  Add(read);
}

recordjar::Record Thing::Marshal() const {
  recordjar::Record record;
  // Attributes write in list order into one record, so of two that assign the same field the later
  // one stays.
  for (const auto& a : Attrs()) a->Marshal(record);
  return record;
}

std::shared_ptr<has::Thing> NewThing(std::initializer_list<std::shared_ptr<has::Attribute>> attrs) {
  return newThing(attrs.begin(), attrs.end());
}

std::shared_ptr<has::Thing> NewThing(const std::vector<std::shared_ptr<has::Attribute>>& attrs) {
  return newThing(attrs.data(), attrs.data() + attrs.size());
}

std::shared_ptr<has::Thing> NullThing() {
  static const std::shared_ptr<has::Thing> null = std::make_shared<Thing>();
  return null;
}

std::uint64_t ThingCount() { return internal::ThingsNotFreed(); }

std::shared_ptr<has::Thing> FindThingByIdentity(std::uintptr_t address) { return internal::FindLiveThing(address); }

}  // namespace attr
