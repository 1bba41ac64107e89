#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <typeinfo>

#include "has/has.hpp"

// Which attribute interfaces an attribute satisfies, as a bit mask. Finders run
// on every command, many times; testing a mask is far cheaper than a
// dynamic_cast across the virtual bases of the interfaces.
namespace attr::internal {

using KindMask = std::uint32_t;

// Every interface a finder looks for. A new attribute interface is added here.
using Kinds = std::tuple<has::Action, has::Alias, has::Cleanup, has::Description, has::Door, has::Environment,
                         has::Exits, has::Inventory, has::Locate, has::Name, has::Narrative, has::OnAction,
                         has::OnCleanup, has::OnReset, has::Player, has::Reset, has::Start, has::Vetoes, has::Writing>;

template <class I, std::size_t N = 0>
constexpr std::size_t KindIndex() {
  static_assert(N < std::tuple_size_v<Kinds>, "an interface missing from attr::internal::Kinds");
  if constexpr (std::is_same_v<I, std::tuple_element_t<N, Kinds>>) {
    return N;
  } else {
    return KindIndex<I, N + 1>();
  }
}

template <class I>
constexpr KindMask KindBit() {
  return KindMask{1} << KindIndex<I>();
}

inline constexpr std::size_t kKindCount = std::tuple_size_v<Kinds>;

// What one class of attribute is: the interfaces it satisfies, and where the
// part of each lies in an object of the class, counted from its
// has::Attribute part. The layout of a class is the same in every object of
// it, so that a finder reaches an interface with an addition where
// dynamic_cast would search the class's virtual bases each time.
struct ClassKinds {
  const std::type_info* type = nullptr;  // the class's own, most derived
  KindMask mask = 0;
  std::array<std::ptrdiff_t, kKindCount> offset{};  // of each interface in mask
};

// The ClassKinds of a's class. Worked out once per class; each thread then
// finds it again in a cache of its own, without a lock. Never freed.
const ClassKinds& KindsOf(const has::Attribute& a);

// a as its interface I, which its class satisfies (KindBit<I>() is in kinds.mask).
template <class I>
I* As(has::Attribute* a, const ClassKinds& kinds) {
  return reinterpret_cast<I*>(reinterpret_cast<char*>(a) + kinds.offset[KindIndex<I>()]);
}

}  // namespace attr::internal
