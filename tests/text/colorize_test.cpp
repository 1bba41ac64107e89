/*
 * Checks that Colorize turns bracketed upper-case colour and style tags into ANSI escape sequences
 * and copies the rest of its input unchanged. The first test runs each tag of its table alone,
 * between other characters and in one long string; the second feeds it near misses, odd brackets
 * and bytes that are not UTF-8.
 */
#include "text/colorize.hpp"

#include <gtest/gtest.h>

namespace text {
namespace {

TEST(Colorize, EveryTag) {
  struct Case {
    std::string_view tag, want;
  };
  const Case cases[] = {
      {"[RESET]", "\033[0m"},     {"[BOLD]", "\033[1m"},     {"[NORMAL]", "\033[22m"},    {"[BLACK]", "\033[30m"},
      {"[RED]", "\033[31m"},      {"[GREEN]", "\033[32m"},   {"[BROWN]", "\033[33m"},     {"[YELLOW]", "\033[33m"},
      {"[BLUE]", "\033[34m"},     {"[MAGENTA]", "\033[35m"}, {"[CYAN]", "\033[36m"},      {"[WHITE]", "\033[37m"},
      {"[BGBLACK]", "\033[40m"},  {"[BGRED]", "\033[41m"},   {"[BGGREEN]", "\033[42m"},   {"[BGBROWN]", "\033[43m"},
      {"[BGYELLOW]", "\033[43m"}, {"[BGBLUE]", "\033[44m"},  {"[BGMAGENTA]", "\033[45m"}, {"[BGCYAN]", "\033[46m"},
      {"[BGWHITE]", "\033[47m"},
  };
  // The x after each tag shows that scanning resumes right behind a replaced tag: [RESET]x[BOLD]x
  // must give both sequences with both letters kept.
  std::string all, allWant;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(Colorize(c.tag), c.want);
    EXPECT_EQ(Colorize("<" + std::string(c.tag) + ">"), "<" + std::string(c.want) + ">");
    all += std::string(c.tag) + "x";
    allWant += std::string(c.want) + "x";
  }
  EXPECT_EQ(Colorize(all), allWant);
}

TEST(Colorize, Cases) {
  struct Case {
    std::string_view in, want;
  };
  // A bracket that opens no known tag is plain text and does not hide a tag inside it: [BG[RED]]
  // keeps [BG and the last ], and only [RED] changes.
  const Case cases[] = {
      {"", ""},
      {"no tags at all", "no tags at all"},
      {"[RED", "[RED"},  // no "]": returned at once
      {"]", "]"},
      {"[RED]a[RESET][RED]b", "\033[31ma\033[0m\033[31mb"},
      {"[RED][RED][RED]", "\033[31m\033[31m\033[31m"},
      {"[red]lower case stays", "[red]lower case stays"},
      {"[Red]", "[Red]"},
      {"[ORANGE] and [GREY] are not colours", "[ORANGE] and [GREY] are not colours"},
      {"[ RED]", "[ RED]"},
      {"[[RED]]", "[\033[31m]"},
      {"[BG[RED]]", "[BG\033[31m]"},
      {"before [BGRED]and[RED] after", "before \033[41mand\033[31m after"},
      {"[GREEN]caf\xc3\xa9 \xff[RESET]", "\033[32mcaf\xc3\xa9 \xff\033[0m"},
      {"a ] b [CYAN]", "a ] b \033[36m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Colorize(c.in), c.want);
  }
}

}  // namespace
}  // namespace text
