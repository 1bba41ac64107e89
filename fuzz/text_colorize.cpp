// Colorize runs on operator-written text. Its result must match a plain
// left-to-right replacement and leave no tag behind.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/colorize.hpp"

namespace {

struct Tag {
  std::string_view name, sequence;
};

// Kept apart from Colorize's own list, so a tag added to only one of them aborts on input that
// holds it. No name is a prefix of another, so the order of entries does not matter.
constexpr std::array<Tag, 21> kTags{{
    {"[RESET]", "\033[0m"},     {"[BOLD]", "\033[1m"},     {"[NORMAL]", "\033[22m"},    {"[BLACK]", "\033[30m"},
    {"[RED]", "\033[31m"},      {"[GREEN]", "\033[32m"},   {"[BROWN]", "\033[33m"},     {"[YELLOW]", "\033[33m"},
    {"[BLUE]", "\033[34m"},     {"[MAGENTA]", "\033[35m"}, {"[CYAN]", "\033[36m"},      {"[WHITE]", "\033[37m"},
    {"[BGBLACK]", "\033[40m"},  {"[BGRED]", "\033[41m"},   {"[BGGREEN]", "\033[42m"},   {"[BGBROWN]", "\033[43m"},
    {"[BGYELLOW]", "\033[43m"}, {"[BGBLUE]", "\033[44m"},  {"[BGMAGENTA]", "\033[45m"}, {"[BGCYAN]", "\033[46m"},
    {"[BGWHITE]", "\033[47m"},
}};

std::string reference(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size();) {
    bool replaced = false;
    for (const Tag& t : kTags) {
      // Near the end compare sees a shorter piece, so a cut-off tag such as "[RED" does not match
      // and is copied as text.
      if (in.compare(i, t.name.size(), t.name) == 0) {
        out.append(t.sequence);
        i += t.name.size();
        replaced = true;
        break;
      }
    }
    // Output is never scanned again: "[RE[BOLD]D]" keeps its outer "[RE" and "D]" around the bold
    // sequence.
    if (!replaced) out.push_back(in[i++]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string out = text::Colorize(in);
  if (out != reference(in)) std::abort();
  for (const Tag& t : kTags) {
    // Holds for nested input too, since the escape byte of an inserted sequence is in no tag name.
    if (out.find(t.name) != std::string::npos) std::abort();
  }
  return 0;
}
