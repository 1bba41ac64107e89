#include "attr/internal/kinds.hpp"

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "locks/mutex.hpp"

namespace attr::internal {

namespace {

template <std::size_t... N>
ClassKinds computeKinds(const has::Attribute& a, std::index_sequence<N...>) {
  ClassKinds k;
  k.type = &typeid(a);
  const auto* base = reinterpret_cast<const char*>(&a);
  const auto one = [&]<std::size_t I>() {
    if (const auto* part = dynamic_cast<const std::tuple_element_t<I, Kinds>*>(&a)) {
      k.mask |= KindMask{1} << I;
      k.offset[I] = reinterpret_cast<const char*>(part) - base;
    }
  };
  (one.template operator()<N>(), ...);
  return k;
}

// Every class met so far, for the threads' caches to copy from. Taken only when
// a thread meets a class for the first time.
struct Classes {
  locks::Mutex mu;
  std::unordered_map<std::type_index, std::unique_ptr<const ClassKinds>> byClass GUARDED_BY(mu);
};

Classes& classes() {
  static Classes c;
  return c;
}

const ClassKinds& shared(const has::Attribute& a) {
  Classes& c = classes();
  locks::MutexLock lock(c.mu);
  auto& slot = c.byClass[std::type_index(typeid(a))];
  if (!slot) slot = std::make_unique<const ClassKinds>(computeKinds(a, std::make_index_sequence<kKindCount>()));
  return *slot;
}

}  // namespace

const ClassKinds& KindsOf(const has::Attribute& a) {
  // A few dozen classes at most: a short list, searched by the address of the
  // class's type_info (one per class in a program without loaded libraries;
  // another copy would only take a second entry).
  thread_local std::vector<std::pair<const std::type_info*, const ClassKinds*>> cache;
  const std::type_info* type = &typeid(a);
  for (const auto& [t, k] : cache) {
    if (t == type) return *k;
  }
  const ClassKinds& k = shared(a);
  cache.emplace_back(type, &k);
  return k;
}

}  // namespace attr::internal
