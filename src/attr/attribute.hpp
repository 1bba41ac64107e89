#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/internal/kinds.hpp"
#include "attr/internal/weak_link.hpp"
#include "attr/thing.hpp"
#include "has/model.hpp"
#include "locks/mutex.hpp"
#include "logging/format.hpp"

namespace attr {

class Thing;
// t as this module's Thing, or null for a thing of another making.
const Thing* ThingOf(const std::shared_ptr<has::Thing>& t);

// Selects the constructor that builds a kind's null handle.
struct NullTag {};

// The base of every attribute kind: the parent link and the null state. The
// parent is a back link (weak), so an attribute never keeps its thing alive.
// Thread-safe as far as the parent goes, which is read without a lock; kinds
// may guard more with mu_.
class Attribute : public virtual has::Attribute, public std::enable_shared_from_this<Attribute> {
 public:
  bool Found() const override { return !null_; }
  std::shared_ptr<has::Thing> Parent() const override;
  // Nothing on a null handle: null handles are shared and never change.
  void SetParent(const std::shared_ptr<has::Thing>& thing) override;
  // Detaches the attribute. Kinds that hold more drop it first, then call this.
  void Free() override;

 protected:
  Attribute() = default;
  explicit Attribute(NullTag) : null_(true) {}

  // This attribute as a handle of its concrete class T.
  template <class T>
  std::shared_ptr<T> self() const {
    return std::static_pointer_cast<T>(std::const_pointer_cast<Attribute>(shared_from_this()));
  }

  // For %p %[1]T: the attribute's identity (0x0 for a null handle) and type.
  logging::Object object(std::string_view type) const;

  // Guards whatever a kind declares GUARDED_BY it.
  mutable locks::SharedMutex mu_;

 private:
  internal::WeakLink<has::Thing> parent_;  // back link
  const bool null_ = false;
};

// The identity %p prints for an object reached through any of its interfaces:
// the address of the whole object, so every handle to it prints the same.
template <class T>
const void* Identity(const T* p) {
  return p == nullptr ? nullptr : dynamic_cast<const void*>(p);
}

// The %p argument for a handle that may be empty or null: the object's identity,
// 0x0 for a null handle, and "<nil>" for the empty handle.
template <class T>
logging::Arg HandleArg(const std::shared_ptr<T>& h) {
  if (!h) return logging::Arg("<nil>");
  return logging::Arg(logging::Object{h->Found() ? Identity(h.get()) : nullptr, ""});
}

// The first attribute of t that satisfies interface I, or the empty handle.
template <class I>
std::shared_ptr<I> FindFirst(const std::shared_ptr<has::Thing>& t) {
  if (!t) return nullptr;
  if (const auto* thing = ThingOf(t)) return thing->Find<I>();
  for (const auto& a : t->Attrs()) {
    if (auto found = std::dynamic_pointer_cast<I>(a)) return found;
  }
  return nullptr;
}

// The first attribute of t that satisfies I, or the null handle given.
template <class I, class Null>
std::shared_ptr<I> FindOr(const std::shared_ptr<has::Thing>& t, const Null& null) {
  if (auto found = FindFirst<I>(t)) return found;
  return null;
}

}  // namespace attr
