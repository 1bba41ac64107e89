#pragma once

#include <cstddef>
#include <memory>

#include "platform/wipe.hpp"

namespace web::internal {

// std::allocator that wipes what it gives back: a buffer of input lines may
// grow and shrink as it likes without leaving a line behind in freed memory.
// NOLINTBEGIN(readability-identifier-naming): the names an allocator must have.
template <class T>
class WipingAllocator {
 public:
  using value_type = T;

  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>& /*other*/) {}  // as rebinding needs: implicit

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) {
    platform::Wipe(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }

  template <class U>
  bool operator==(const WipingAllocator<U>& /*other*/) const {
    return true;
  }
};
// NOLINTEND(readability-identifier-naming)

}  // namespace web::internal
