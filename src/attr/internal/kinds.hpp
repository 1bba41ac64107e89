#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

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

// The interfaces a's class satisfies. Worked out once per class and remembered.
KindMask KindsOf(const has::Attribute& a);

}  // namespace attr::internal
