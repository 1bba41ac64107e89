#include "text/title.hpp"

#include "text/unicode.hpp"

namespace text {

std::string TitleFirst(std::string_view s) {
  if (s.empty()) return {};
  const Rune first = DecodeRune(s, 0);
  // An invalid first byte has no case; it is kept as it is, like the rest.
  if (!first.valid) return std::string(s);
  std::string out;
  out.reserve(s.size() + 4);
  AppendRune(out, ToTitle(first.value));
  out.append(s.substr(first.size));
  return out;
}

}  // namespace text
