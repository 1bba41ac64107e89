#include "text/word_set.hpp"

#include <algorithm>
#include <array>

#include "text/unicode.hpp"

namespace text {

WordSet::WordSet(std::initializer_list<std::string_view> words) {
  words_.reserve(words.size());
  for (const std::string_view w : words) words_.push_back(Upper(w));
  std::sort(words_.begin(), words_.end());
  words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
  for (const auto& w : words_) longest_ = std::max(longest_, w.size());
}

bool WordSet::Contains(std::string_view word) const {
  // Most words typed are short and plain ASCII: those are upper-cased on the
  // stack. Upper-casing another letter can change its length in bytes (ſ is
  // S), so only a word made of ASCII alone may be ruled out by its length.
  constexpr std::size_t kShort = 32;
  const bool ascii = std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    if (word.size() > longest_) return false;
    if (word.size() <= kShort) {
      std::array<char, kShort> upper;
      std::transform(word.begin(), word.end(), upper.begin(),
                     [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
      return std::binary_search(words_.begin(), words_.end(), std::string_view(upper.data(), word.size()));
    }
  }
  return std::binary_search(words_.begin(), words_.end(), Upper(word));
}

}  // namespace text
