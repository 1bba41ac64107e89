#pragma once

#include <atomic>
#include <memory>

#include "attr/internal/hazard.hpp"

namespace attr::internal {

// A weak reference to one target, shared by everything that links to it and
// counted: a thing's, for its attributes' parent links; an inventory's, for the
// Locates of what it holds. It never changes; it is retired (hazard.hpp) when
// the last reference goes, so a reader who found it a moment ago may still read
// it. One per target, made on first use (LinkSource), so that a thing's
// attributes and an inventory's contents cost a pointer each, and a move no
// allocation.
template <class T>
class SharedLink final : public Retirable {
 public:
  explicit SharedLink(const std::shared_ptr<T>& target) : target_(target) {}

  std::shared_ptr<T> Lock() const { return target_.lock(); }
  // Another reference, for a holder that has one already (or the source).
  void Ref() const { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Gives a reference back; the last one retires the link. Null is ignored.
  static void Unref(const SharedLink* link) {
    if (link != nullptr && link->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      Retire(std::unique_ptr<const Retirable>(link));
    }
  }

 private:
  const std::weak_ptr<T> target_;
  mutable std::atomic<long> refs_{1};
};

// A target's own link, which it holds a reference to for its life.
template <class T>
class LinkSource {
 public:
  LinkSource() = default;
  ~LinkSource() { SharedLink<T>::Unref(link_.load(std::memory_order_acquire)); }
  LinkSource(const LinkSource&) = delete;
  LinkSource& operator=(const LinkSource&) = delete;

  // A new reference to the link to self, which is the object holding this
  // source; the caller gives it back (WeakLink::Store takes it).
  const SharedLink<T>* Get(const std::shared_ptr<T>& self) const {
    const SharedLink<T>* link = link_.load(std::memory_order_acquire);
    if (link == nullptr) {
      auto* made = new SharedLink<T>(self);
      if (link_.compare_exchange_strong(link, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
        link = made;
      } else {
        delete made;  // another thread made it first: link holds theirs
      }
    }
    link->Ref();
    return link;
  }

 private:
  mutable std::atomic<const SharedLink<T>*> link_{nullptr};
};

// A weak back link that any number of threads follow and change at once
// without a lock: an attribute's thing, where a thing is. Holds one reference
// to the current link. The owner outlives every read: a reader holds whatever
// holds the WeakLink.
template <class T>
class WeakLink {
 public:
  WeakLink() = default;
  explicit WeakLink(const SharedLink<T>* link) : link_(link) {}
  ~WeakLink() { SharedLink<T>::Unref(link_.load(std::memory_order_acquire)); }
  WeakLink(const WeakLink&) = delete;
  WeakLink& operator=(const WeakLink&) = delete;

  // The target while it lives, else the empty handle.
  std::shared_ptr<T> Lock() const {
    hazard::Guard guard;
    const SharedLink<T>* l = guard.Protect(link_);
    return l == nullptr ? nullptr : l->Lock();
  }

  // Links to what link names, taking over the reference given (null: to nothing).
  void Store(const SharedLink<T>* link) { SharedLink<T>::Unref(link_.exchange(link, std::memory_order_seq_cst)); }

 private:
  std::atomic<const SharedLink<T>*> link_{nullptr};
};

// A reference to a link of target's own making, for a target that keeps no
// LinkSource (made by another module); null for the empty handle.
template <class T>
const SharedLink<T>* NewLink(const std::shared_ptr<T>& target) {
  return target ? new SharedLink<T>(target) : nullptr;
}

}  // namespace attr::internal
