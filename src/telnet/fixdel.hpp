#pragma once

#include <cstddef>
#include <span>

namespace telnet {

// Applies the backspaces (byte 8) in line, in place: each removes the character
// before it, a UTF-8 sequence as a whole and a combining mark together with the
// character it sits on. Every byte that does not end up in the result is set to 0.
// Returns the length of the result, which starts at line.data().
std::size_t FixDEL(std::span<char> line);

}  // namespace telnet
