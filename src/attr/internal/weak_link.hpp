#pragma once

#include <atomic>
#include <memory>

#include "attr/internal/hazard.hpp"

namespace attr::internal {

// A weak back link that any number of threads follow and change at once
// without a lock: an attribute's thing, where a thing is. Each value is an
// immutable link object, replaced whole and retired (hazard.hpp). The owner
// outlives every read: a reader holds whatever holds the link.
template <class T>
class WeakLink {
 public:
  WeakLink() = default;
  explicit WeakLink(const std::shared_ptr<T>& target) : link_(target ? new Link(target) : nullptr) {}
  ~WeakLink() { delete link_.load(std::memory_order_acquire); }
  WeakLink(const WeakLink&) = delete;
  WeakLink& operator=(const WeakLink&) = delete;

  // The target while it lives, else the empty handle.
  std::shared_ptr<T> Lock() const {
    hazard::Guard guard;
    const Link* l = guard.Protect(link_);
    return l == nullptr ? nullptr : l->target.lock();
  }

  void Store(const std::shared_ptr<T>& target) {
    Replace(link_, target ? std::make_unique<const Link>(target) : std::unique_ptr<const Link>());
  }

 private:
  struct Link final : Retirable {
    explicit Link(const std::shared_ptr<T>& t) : target(t) {}
    const std::weak_ptr<T> target;
  };
  std::atomic<const Link*> link_{nullptr};
};

}  // namespace attr::internal
