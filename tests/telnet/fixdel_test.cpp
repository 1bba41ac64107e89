/*
 * Runs FixDEL over lines holding backspaces and checks both what it keeps and what it leaves
 * behind. The function edits the string in place and returns the length of the result; the string
 * keeps its size, and the bytes after the result must be zero.
 */
#include "telnet/fixdel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace telnet {
namespace {

TEST(FixDEL, Cases) {
  struct Case {
    std::string_view name;
    std::string in, want;
  };
  // A backspace takes a whole visible character: "e" followed by the two bytes of U+0301 goes with
  // a single one. Surplus backspaces vanish, so "ab" with four of them and "c" leaves "c". A stray
  // continuation byte is not a character: the backspace is used up, but neither that byte nor the
  // "x" before it goes.
  const Case cases[] = {
      {"plain line unchanged", "look\r\n", "look\r\n"},
      {"backspace removes one ASCII byte", "abc\bd\n", "abd\n"},
      {"two backspaces", "abc\b\bx\n", "ax\n"},
      {"leading backspace removes nothing", "\bquit\n", "quit\n"},
      {"more backspaces than characters", "ab\b\b\b\bc", "c"},
      {"two-byte character removed whole", "x\xC3\xA9\b\n", "x\n"},
      {"three-byte character removed whole", "x\xE2\x82\xAC\b\n", "x\n"},
      {"four-byte character removed whole", "x\xF0\x9F\x98\x80\b\n", "x\n"},
      {"combining mark removed with its letter", "xe\xCC\x81\b\n", "x\n"},
      {"two marks removed with their letter", "xe\xCC\x81\xCC\xA3\b\n", "x\n"},
      {"enclosing mark removed with its letter", "xa\xE2\x83\x9D\b\n", "x\n"},
      {"mark on a two-byte letter", "x\xC3\xA9\xCC\x81\b\n", "x\n"},
      {"lone continuation byte is kept", "x\xA9\b\n", "x\xA9\n"},
      {"DEL passes through",
       "ab\x7f"
       "c\n",
       "ab\x7f"
       "c\n"},
      {"other controls pass through", "a\x1b[0m\tb\n", "a\x1b[0m\tb\n"},
      {"empty line", "", ""},
      {"only backspaces", "\b\b\b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because FixDEL writes into its argument and the cases are const.
    std::string line = c.in;
    // For "abc\bd\n" the result is 4 of 6 bytes, which leaves 2 to be zero.
    const std::size_t n = FixDEL(line);
    EXPECT_EQ(line.substr(0, n), c.want);
    // Everything past the result has been wiped.
    EXPECT_TRUE(std::all_of(line.begin() + static_cast<std::ptrdiff_t>(n), line.end(), [](char b) { return b == 0; }))
        << ::testing::PrintToString(line);
  }
}

}  // namespace
}  // namespace telnet
