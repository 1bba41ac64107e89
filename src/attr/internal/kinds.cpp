#include "attr/internal/kinds.hpp"

#include <typeindex>
#include <unordered_map>
#include <utility>

#include "locks/mutex.hpp"

namespace attr::internal {

namespace {

template <std::size_t... N>
KindMask computeKinds(const has::Attribute& a, std::index_sequence<N...>) {
  return ((dynamic_cast<const std::tuple_element_t<N, Kinds>*>(&a) != nullptr ? KindMask{1} << N : 0) | ...);
}

struct Cache {
  locks::SharedMutex mu;
  std::unordered_map<std::type_index, KindMask> byClass GUARDED_BY(mu);
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

KindMask KindsOf(const has::Attribute& a) {
  const std::type_index cls(typeid(a));
  Cache& c = cache();
  {
    locks::ReaderLock lock(c.mu);
    if (const auto it = c.byClass.find(cls); it != c.byClass.end()) return it->second;
  }
  const KindMask kinds = computeKinds(a, std::make_index_sequence<std::tuple_size_v<Kinds>>());
  locks::WriterLock lock(c.mu);
  c.byClass.emplace(cls, kinds);
  return kinds;
}

}  // namespace attr::internal
