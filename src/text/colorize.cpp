#include "text/colorize.hpp"

#include <array>

namespace text {

namespace {

struct ColorTag {
  std::string_view tag;
  std::string_view sequence;
};

// Fixed at compile time, so there is nothing to set up at start-up and nothing
// that another thread could see half-filled.
constexpr std::array<ColorTag, 21> kColorTable{{
    {"[RESET]", "\033[0m"},     {"[BOLD]", "\033[1m"},     {"[NORMAL]", "\033[22m"},    {"[BLACK]", "\033[30m"},
    {"[RED]", "\033[31m"},      {"[GREEN]", "\033[32m"},   {"[BROWN]", "\033[33m"},     {"[YELLOW]", "\033[33m"},
    {"[BLUE]", "\033[34m"},     {"[MAGENTA]", "\033[35m"}, {"[CYAN]", "\033[36m"},      {"[WHITE]", "\033[37m"},
    {"[BGBLACK]", "\033[40m"},  {"[BGRED]", "\033[41m"},   {"[BGGREEN]", "\033[42m"},   {"[BGBROWN]", "\033[43m"},
    {"[BGYELLOW]", "\033[43m"}, {"[BGBLUE]", "\033[44m"},  {"[BGMAGENTA]", "\033[45m"}, {"[BGCYAN]", "\033[46m"},
    {"[BGWHITE]", "\033[47m"},
}};

// Rewrites s from the first occurrence of tag (at first) on. The sequences hold
// no "]", so a replacement can never complete another tag and the order in which
// the table is applied does not change the result.
void replaceAll(std::string& s, std::size_t first, const ColorTag& c) {
  std::string out;
  out.reserve(s.size());
  out.append(s, 0, first);
  std::size_t from = first;
  for (std::size_t at = first; at != std::string::npos; at = s.find(c.tag, from)) {
    out.append(s, from, at - from);
    out.append(c.sequence);
    from = at + c.tag.size();
  }
  out.append(s, from, std::string::npos);
  s.swap(out);
}

}  // namespace

std::string Colorize(std::string_view in) {
  std::string s(in);
  if (s.find(']') == std::string::npos) return s;
  for (const ColorTag& c : kColorTable) {
    if (s.find(']') == std::string::npos) break;
    const std::size_t first = s.find(c.tag);
    if (first != std::string::npos) replaceAll(s, first, c);
  }
  return s;
}

}  // namespace text
