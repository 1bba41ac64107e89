#pragma once

#include <atomic>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "attr/internal/hazard.hpp"
#include "attr/internal/kinds.hpp"
#include "attr/internal/weak_link.hpp"
#include "has/model.hpp"
#include "locks/mutex.hpp"

namespace attr {

// A game object: an ordered list of attributes and a UID. Owns its attributes;
// each attribute points back at it weakly, so a thing with an inventory full of
// things forms no reference cycle through its parents. Thread-safe: the list is
// an immutable snapshot that readers reach through a hazard pointer, without a
// lock; a change makes a new snapshot under mu_ (which also sets the parents
// of attributes being added or removed) and retires the old. mu_ is never held
// while another thing is reached, so thing locks cannot deadlock whichever way
// containment is walked. The UID never changes.
class Thing final : public has::Thing, public std::enable_shared_from_this<Thing> {
 public:
  // A present thing; NewThing registers it and counts it.
  explicit Thing(std::string uid, bool logFinal);
  // The null thing: no UID, no attributes, and every change does nothing.
  Thing();
  ~Thing() override;

  void Add(std::initializer_list<std::shared_ptr<has::Attribute>> attrs) override;
  void Add(const std::vector<std::shared_ptr<has::Attribute>>& attrs) override;
  std::vector<std::shared_ptr<has::Attribute>> Attrs() const override;
  std::shared_ptr<has::Thing> Copy() const override;
  std::vector<std::string> Dump() const override;
  void Free() override;
  void Remove(std::initializer_list<std::shared_ptr<has::Attribute>> attrs) override;
  void SetOrigins() override;
  const std::string& UID() const override { return uid_; }
  std::string String() const override;
  void Unmarshal(int recno, const recordjar::Record& record) override;
  recordjar::Record Marshal() const override;

  // The first attribute satisfying any interface of kinds, or the empty handle.
  std::shared_ptr<has::Attribute> FindKind(internal::KindMask kinds) const;
  // A new reference to the link its attributes' parent links share; self is
  // this thing's own handle.
  const internal::SharedLink<has::Thing>* Link(const std::shared_ptr<has::Thing>& self) const {
    return link_.Get(self);
  }
  // The first attribute satisfying I, as an I, or the empty handle.
  template <class I>
  std::shared_ptr<I> Find() const {
    const internal::ClassKinds* kinds = nullptr;
    auto a = find(internal::KindBit<I>(), kinds);
    if (!a) return nullptr;
    I* as = internal::As<I>(a.get(), *kinds);
    return std::shared_ptr<I>(std::move(a), as);
  }
  // Every attribute satisfying I, in order, each as an I; exact (may be null)
  // is told which of them are of the class T exactly.
  template <class I>
  std::vector<std::shared_ptr<I>> FindAll(const std::type_info* exactly = nullptr,
                                          std::vector<bool>* exact = nullptr) const;

 private:
  // The list as it stands: never changed once published.
  struct Entry {
    std::shared_ptr<has::Attribute> attr;
    const internal::ClassKinds* kinds;
  };
  // One allocation, the entries right after the header. An empty list is no
  // snapshot at all (null).
  class Snapshot final : public internal::Retirable {
   public:
    static std::unique_ptr<const Snapshot> Make(std::vector<Entry> entries);
    ~Snapshot() override { std::destroy_n(entries(), size_); }
    // Frees what Make allocated, whatever its size.
    static void operator delete(void* p) { ::operator delete(p); }
    std::span<const Entry> Entries() const { return {entries(), size_}; }

   private:
    explicit Snapshot(std::size_t size) : size_(size) {}
    Entry* entries() const { return reinterpret_cast<Entry*>(const_cast<Snapshot*>(this) + 1); }
    const std::size_t size_;
  };
  static std::span<const Entry> entriesOf(const Snapshot* s) {
    return s == nullptr ? std::span<const Entry>() : s->Entries();
  }

  template <class It>
  void add(It first, It last);
  std::shared_ptr<has::Attribute> find(internal::KindMask kinds, const internal::ClassKinds*& found) const;
  // Publishes next and retires the snapshot it replaces.
  void publish(std::unique_ptr<const Snapshot> next) REQUIRES(mu_);
  std::span<const Entry> current() const REQUIRES(mu_) { return entriesOf(snapshot_.load(std::memory_order_relaxed)); }

  const std::string uid_;
  const bool null_;
  const bool logFinal_;             // created while DEBUG.THINGS was on
  std::atomic<bool> freed_{false};  // Free has been counted

  mutable locks::Mutex mu_;                         // serialises changes; readers take nothing
  std::atomic<const Snapshot*> snapshot_{nullptr};  // owned; retired when replaced
  internal::LinkSource<has::Thing> link_;
};

template <class I>
std::vector<std::shared_ptr<I>> Thing::FindAll(const std::type_info* exactly, std::vector<bool>* exact) const {
  std::vector<std::shared_ptr<I>> all;
  internal::hazard::Guard guard;
  for (const Entry& e : entriesOf(guard.Protect(snapshot_))) {
    if ((e.kinds->mask & internal::KindBit<I>()) == 0) continue;
    all.emplace_back(e.attr, internal::As<I>(e.attr.get(), *e.kinds));
    if (exact != nullptr) exact->push_back(e.kinds->type == exactly);
  }
  return all;
}

}  // namespace attr
