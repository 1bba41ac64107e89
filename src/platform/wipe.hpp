#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <type_traits>

// Wiping memory that held input lines and password material, in a way the
// compiler may not leave out because the bytes are not read again.
namespace platform {

// Sets every byte to 0.
void Wipe(void* data, std::size_t size);

template <class T, std::size_t N>
requires std::is_trivially_copyable_v<T>
void Wipe(std::span<T, N> data) { Wipe(data.data(), data.size_bytes()); }

// The characters of s; its size and capacity stay as they are.
inline void Wipe(std::string& s) { Wipe(s.data(), s.size()); }

}  // namespace platform
