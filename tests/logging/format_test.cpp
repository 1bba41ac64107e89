/*
 * Compares the text helpers of the log with exact expected output: Quote for strings, DurationText
 * for times, and Sprintf, whose %q and %s directives also take a Duration.
 */
#include "logging/format.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace logging {
namespace {

using namespace std::chrono_literals;

TEST(Quote, Cases) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xc3\xa9 \xce\xbb", "\"caf\xc3\xa9 \xce\xbb\""},  // letters stay
      {"bad \xff byte", R"("bad \xff byte")"},
      {"\xe2\x82", R"("\xe2\x82")"},            // truncated sequence: each byte
      {"nb\xc2\xa0sp", R"("nb\u00a0sp")"},      // a non-ASCII blank is escaped
      {"\xc2\x85", R"("\u0085")"},              // C1 control
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // format character beyond the BMP
      {"\xe2\x90\xa0", "\"\xe2\x90\xa0\""},     // symbols are printable
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

TEST(DurationText, Cases) {
  struct Case {
    Duration in;
    std::string_view want;
  };
  // Once a larger unit appears, the smaller ones follow even when zero, so 1h gives 1h0m0s. The
  // minimum has a magnitude one above the maximum, so it cannot be negated in 64 bits; its last
  // digit is 8 where the maximum has 7.
  const Case cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1500ns, "1.5\xc2\xb5s"},
      {1ms, "1ms"},
      {250ms, "250ms"},
      {1s, "1s"},
      {2500ms, "2.5s"},
      {10s, "10s"},
      {90s, "1m30s"},
      {1h, "1h0m0s"},
      {3661s + 1ms, "1h1m1.001s"},
      {-90s, "-1m30s"},
      {-1500ns, "-1.5\xc2\xb5s"},
      {Duration(std::numeric_limits<std::int64_t>::max()), "2562047h47m16.854775807s"},
      {Duration(std::numeric_limits<std::int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(DurationText(c.in), c.want);
  }
}

TEST(Sprintf, Verbs) {
  int object = 0;
  const void* address = &object;
  const std::string hex = AddressText(address);
  EXPECT_EQ(hex.substr(0, 2), "0x");
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef", 2), std::string::npos);

  EXPECT_EQ(Sprintf("%s and %d", "text", 42), "text and 42");
  EXPECT_EQ(Sprintf("%t/%t", true, false), "true/false");
  EXPECT_EQ(Sprintf("%q", "a\tb"), R"("a\tb")");
  EXPECT_EQ(Sprintf("%s %q", Duration(90s), Duration(90s)), R"(1m30s "1m30s")");
  // %[1]T goes back to the first argument, so one Object supplies both the address and the type
  // name.
  EXPECT_EQ(Sprintf("%p %[1]T x", Object{address, "*attr.Thing"}), hex + " *attr.Thing x");
  EXPECT_EQ(Sprintf("%p %[1]T", Object{nullptr, "event.Cancel"}), "0x0 event.Cancel");
  EXPECT_EQ(Sprintf("0%o", 0666u), "0666");
  EXPECT_EQ(Sprintf("100%%"), "100%");
  EXPECT_EQ(Sprintf("%d", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(Sprintf("%d", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  // A directive without an argument leaves a marker in the text instead of failing.
  EXPECT_EQ(Sprintf("%s %s"), "%!s(MISSING) %!s(MISSING)");
}

TEST(Sprintf, WidthsAndFlags) {
  // The statistics line uses these printf-style directives.
  EXPECT_EQ(Sprintf("U[%4d%-2s %+5d%-2s]", 3, "Mb", -2, "kb"), "U[   3Mb    -2kb]");
  EXPECT_EQ(Sprintf("[%+5d]", 7), "[   +7]");
  EXPECT_EQ(Sprintf("[%+d]", 0), "[+0]");
  // The sign counts towards the width: +0 fills two of nine places and seven blanks come before
  // it.
  EXPECT_EQ(Sprintf("[%14d %+9d]", 12, 0), "[            12        +0]");
  // The text is three bytes but two characters, so a width of 4 adds two blanks.
  EXPECT_EQ(Sprintf("[%-4s]", "\xc2\xb5s"), "[\xc2\xb5s  ]");  // width counts characters
  // Zeros go between the sign and the digits, and the sign takes one of the five places.
  EXPECT_EQ(Sprintf("[%05d]", -42), "[-0042]");
  EXPECT_EQ(Sprintf("[%2d]", 12345), "[12345]");
}

}  // namespace
}  // namespace logging
