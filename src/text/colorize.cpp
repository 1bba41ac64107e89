#include "text/colorize.hpp"

#include <array>

#include "text/ansi.hpp"

namespace text {

namespace {

struct ColorTag {
  std::string_view tag;
  std::string_view sequence;
};

// Fixed at compile time, so there is nothing to set up at start-up and nothing
// that another thread could see half-filled.
constexpr std::array<ColorTag, 21> kColorTable{{
    {"[RESET]", ansi::kReset},         {"[BOLD]", ansi::kBold},         {"[NORMAL]", ansi::kNormal},
    {"[BLACK]", ansi::kBlack},         {"[RED]", ansi::kRed},           {"[GREEN]", ansi::kGreen},
    {"[BROWN]", ansi::kYellow},        {"[YELLOW]", ansi::kYellow},     {"[BLUE]", ansi::kBlue},
    {"[MAGENTA]", ansi::kMagenta},     {"[CYAN]", ansi::kCyan},         {"[WHITE]", ansi::kWhite},
    {"[BGBLACK]", ansi::kBgBlack},     {"[BGRED]", ansi::kBgRed},       {"[BGGREEN]", ansi::kBgGreen},
    {"[BGBROWN]", ansi::kBgYellow},    {"[BGYELLOW]", ansi::kBgYellow}, {"[BGBLUE]", ansi::kBgBlue},
    {"[BGMAGENTA]", ansi::kBgMagenta}, {"[BGCYAN]", ansi::kBgCyan},     {"[BGWHITE]", ansi::kBgWhite},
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
