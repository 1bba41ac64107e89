#include "telnet/fixdel.hpp"

#include <string_view>

#include "text/unicode.hpp"

namespace telnet {
namespace {

constexpr unsigned char kBackspace = 8;

unsigned char at(std::span<char> line, std::size_t i) { return static_cast<unsigned char>(line[i]); }

// Removes the character that ends line[0, w), with the marks on it; returns the
// new write position.
std::size_t eraseBefore(std::span<char> line, std::size_t w) {
  for (;;) {
    if (w >= 1 && at(line, w - 1) < 0x80) {
      line[w - 1] = 0;
      return w - 1;
    }
    // Only the lead byte is looked at: the bytes after it are taken as its
    // continuation, whatever they are.
    std::size_t size = 0;
    for (std::size_t n = 2; n <= 4; ++n) {
      if (w >= n && at(line, w - n) >= 0xC0) {
        size = n;
        break;
      }
    }
    if (size == 0) return w;
    const text::Rune r = text::DecodeRune(std::string_view(line.data() + (w - size), size), 0);
    for (std::size_t i = w - size; i < w; ++i) line[i] = 0;
    w -= size;
    if (!text::IsMark(r.value)) return w;
  }
}

}  // namespace

std::size_t FixDEL(std::span<char> line) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char b = line[i];
    line[i] = 0;
    if (static_cast<unsigned char>(b) == kBackspace) {
      w = eraseBefore(line, w);
    } else {
      line[w++] = b;
    }
  }
  return w;
}

}  // namespace telnet
