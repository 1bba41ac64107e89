/*
 * Checks the decoders that turn a field's text into keywords, pairs, strings, durations, booleans
 * and integers. The splitting decoders are compared with tables of inputs and results. The
 * duration, boolean and integer tests share a fixture that captures the log, because a bad value
 * must show twice: as a fallback result and as one exact log line. Accepted values must log
 * nothing, and the Read forms return an empty optional where the decoders warn.
 */
#include "recordjar/decode/decode.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "logging/log.hpp"

namespace recordjar::decode {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;
using Pairs = std::vector<Pair>;

// Upper-casing reaches beyond ASCII, and blanks at either end stay part of the keyword.
TEST(Keyword, UpperCasesWithoutTrimming) {
  EXPECT_EQ(Keyword("north"), "NORTH");
  EXPECT_EQ(Keyword(" a b\t"), " A B\t");
  EXPECT_EQ(Keyword("\u00e9lan"), "\u00c9LAN");
  EXPECT_EQ(Keyword(""), "");
}

// Runs of white space separate, U+00A0 and U+2003 included, so leading or doubled blanks make no
// empty words.
TEST(KeywordList, Cases) {
  struct Case {
    std::string_view in;
    Words want;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {" north  south\teast ", {"NORTH", "SOUTH", "EAST"}},
      {"a\u00a0b\u2003c", {"A", "B", "C"}},
      {"\u00e9t\u00e9", {"\u00c9T\u00c9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(KeywordList(c.in), c.want);
  }
}

// White space splits the text into words, then each word splits at its first separator, which is
// dropped: a-b-c gives A and B-C, the second dash staying in the value. A word without a separator
// has an empty value, and -x has an empty name.
TEST(PairList, Cases) {
  struct Case {
    std::string_view in;
    Pairs want;
  };
  // The \xff literal is in two pieces because a hex escape takes in every hex digit that follows,
  // and the b would become part of it.
  const Case cases[] = {
      {"", {}},
      {"  ", {}},
      {"north", {{"NORTH", ""}}},
      {"n\u2192l1 e:l2\tup-l3", {{"N", "L1"}, {"E", "L2"}, {"UP", "L3"}}},
      {"a-b-c", {{"A", "B-C"}}},
      {"reset\u219290s", {{"RESET", "90S"}}},
      {"a_b a.b", {{"A", "B"}, {"A", "B"}}},
      {"-x x-", {{"", "X"}, {"X", ""}}},
      {"\u00e9t\u00e9:l\u00e0", {{"\u00c9T\u00c9", "L\u00c0"}}},
      {"a\xff"
       "b",
       {{"A", "B"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(PairList(c.in), c.want);
  }
}

// Pieces are trimmed and dropped if nothing is left, while case and inner blanks are kept.
TEST(StringList, Cases) {
  struct Case {
    std::string_view in;
    Words want;
  };
  const Case cases[] = {
      {"", {}},
      {" : :: \t", {}},
      {"a: b c :d", {"a", "b c", "d"}},
      {"Only one", {"Only one"}},
      {"\u00a0x\u00a0:", {"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(StringList(c.in), c.want);
  }
}

// Blanks do not separate here: " two words -> text " breaks at the dash and leaves the > in the
// value. Without a separator the whole input becomes the key as it stands, neither trimmed nor
// upper-cased.
TEST(KeyedString, Cases) {
  struct Case {
    std::string_view in;
    Pair want;
  };
  const Case cases[] = {
      {"get\u2192 You can't get that.", {"GET", "You can't get that."}},
      {" two words -> text ", {"TWO WORDS", "> text"}},
      {"lower key", {"lower key", ""}},
      {" spaced ", {" spaced ", ""}},
      {"", {"", ""}},
      {"a.b.c", {"A", "b.c"}},
      {".x", {"", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(KeyedString(c.in), c.want);
  }
}

// The colons split first and the pieces are trimmed before they are keyed, so " plain" comes back
// as "plain", where KeyedString alone would keep the blank.
TEST(KeyedStringList, SplitsAtColonsThenKeys) {
  EXPECT_EQ(KeyedStringList("get\u2192No way. : drop\u2192 Never!: plain"),
            (Pairs{{"GET", "No way."}, {"DROP", "Never!"}, {"plain", ""}}));
  EXPECT_EQ(KeyedStringList(" : "), Pairs{});
}

// GoogleTest builds a new fixture object for each test, so no test sees lines logged in another.
class Warnings : public ::testing::Test {
 protected:
  logging::Capture log_;
};

using DurationTest = Warnings;

// A sign covers the whole text, so -1.5h is -90 minutes. Units ignore case, only a plain zero may
// go without one, and digits below a nanosecond are cut off: 1.0000000009s is 1s.
TEST_F(DurationTest, Valid) {
  struct Case {
    std::string_view in;
    logging::Duration want;
  };
  const Case cases[] = {
      {"0", 0ns},
      {"-0", 0ns},
      {"+0", 0ns},
      {"0s", 0ns},
      {"1h30m", 90min},
      {"1.5s", 1500ms},
      {".5s", 500ms},
      {"5.s", 5s},
      {"250ms", 250ms},
      {"90S", 90s},
      {"1US", 1us},
      {"2\u00b5s", 2us},
      {"3\u03bcs", 3us},
      {"3\u039cS", 3us},  // capital mu lower-cases to the Greek mu
      {"7ns", 7ns},
      {"+3m", 3min},
      {"-1.5h", -90min},
      {"1h1m1s1ms1us1ns", 1h + 1min + 1s + 1ms + 1us + 1ns},
      {"0.000000001s", 1ns},
      {"1.0000000009s", 1s},
      {"0.1h", 6min},
      {"00010s", 10s},
      {"9223372036854775807ns", logging::Duration::max()},
      {"-9223372036854775808ns", logging::Duration::min()},
      {"2562047h47m16.854775807s", logging::Duration::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Duration(c.in), c.want);
  }
  EXPECT_TRUE(log_.Lines().empty());
}

// The limit holds for the sum as well as for each part: 9223372036854775807ns fits alone but not
// twice, and 2562048h is already past the maximum of about 2562047.8 hours. The quoted column is
// the input as the log shows it, with tabs and quotes escaped.
TEST_F(DurationTest, InvalidWarnsAndGivesZero) {
  struct Case {
    std::string_view in, quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"1", R"("1")"},
      {"-", R"("-")"},
      {"--0", R"("--0")"},
      {"+-0", R"("+-0")"},
      {"00", R"("00")"},
      {"1 s", R"("1 s")"},
      {"1\ts", R"("1\ts")"},
      {" 1s", R"(" 1s")"},
      {"1s ", R"("1s ")"},
      {".s", R"(".s")"},
      {"5..s", R"("5..s")"},
      {"1x", R"("1x")"},
      {"1hm", R"("1hm")"},
      {"1e3s", R"("1e3s")"},
      {"1h-1m", R"("1h-1m")"},
      {"9223372036854775808ns", R"("9223372036854775808ns")"},
      {"2562048h", R"("2562048h")"},
      {"99999999999999999999ns", R"("99999999999999999999ns")"},
      {"-9223372036854775808ns1ns", R"("-9223372036854775808ns1ns")"},
      {"9223372036854775807ns9223372036854775807ns", R"("9223372036854775807ns9223372036854775807ns")"},
      {"\"Q\"", R"("\"Q\"")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    log_.Clear();
    EXPECT_EQ(Duration(c.in), 0ns);
    EXPECT_EQ(log_.Lines(), Words{"Duration field has invalid value " + std::string(c.quoted) + ", using default: 0s"});
  }
}

using BooleanTest = Warnings;

TEST_F(BooleanTest, TheTwelveSpellings) {
  for (const std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(Boolean(t));
  }
  for (const std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    SCOPED_TRACE(f);
    EXPECT_FALSE(Boolean(f));
  }
  EXPECT_TRUE(log_.Lines().empty());
}

// Case is not simply ignored: mixed forms such as tRUE are refused, and blanks are not trimmed.
TEST_F(BooleanTest, OthersWarnAndGiveFalse) {
  for (const std::string_view in : {"yes", "tRUE", "TRue", " true", "true ", "", "2", "on"}) {
    SCOPED_TRACE(in);
    log_.Clear();
    EXPECT_FALSE(Boolean(in));
    EXPECT_EQ(log_.Lines(), Words{"Boolean field has invalid value " + logging::Quote(in) + ", using default: false"});
  }
}

using IntegerTest = Warnings;

TEST_F(IntegerTest, Valid) {
  struct Case {
    std::string_view in;
    std::int64_t want;
  };
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"007", 7},
      {"-0", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Integer(c.in), c.want);
  }
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(IntegerTest, MalformedWarnsAndGivesZero) {
  for (const std::string_view in : {"", "+", "-", "42 ", " 42", "0x1F", "1_000", "1.5", "+-1", "\u0661\u0662", "4\n"}) {
    SCOPED_TRACE(in);
    log_.Clear();
    EXPECT_EQ(Integer(in), 0);
    EXPECT_EQ(log_.Lines(), Words{"Integer field has invalid value " + logging::Quote(in) + ", using default: 0"});
  }
}

// Unlike malformed text, a well-formed number that does not fit gives the nearest limit, chosen by
// its sign. The last case is minus 2 to the 64th, which plain 64-bit wrapping would turn into 0.
TEST_F(IntegerTest, OutOfRangeClampsAndWarnsWithTheLimit) {
  struct Case {
    std::string_view in;
    std::int64_t want;
  };
  const Case cases[] = {
      {"9223372036854775808", std::numeric_limits<std::int64_t>::max()},
      {"+99999999999999999999999", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775809", std::numeric_limits<std::int64_t>::min()},
      {"-18446744073709551616", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    log_.Clear();
    EXPECT_EQ(Integer(c.in), c.want);
    EXPECT_EQ(log_.Lines(), Words{"Integer field has invalid value \"" + std::string(c.in) +
                                  "\", using default: " + std::to_string(c.want)});
  }
}

// The quiet forms agree with the logging ones on what is valid, and log nothing.
TEST_F(Warnings, ReadFormsGiveNothingForWhatTheDecodersRefuse) {
  EXPECT_EQ(ReadDuration("1m30s"), logging::Duration(std::chrono::seconds(90)));
  EXPECT_EQ(ReadDuration("-0"), logging::Duration(0));
  EXPECT_EQ(ReadDuration("10"), std::nullopt);
  EXPECT_EQ(ReadBoolean("True"), true);
  // An optional that holds false is not equal to an empty one, so this tells a valid false from a
  // refused text.
  EXPECT_EQ(ReadBoolean("0"), false);
  EXPECT_EQ(ReadBoolean("yes"), std::nullopt);
  EXPECT_EQ(ReadInteger("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(ReadInteger("9223372036854775808"), std::nullopt);  // out of range: no clamping here
  EXPECT_EQ(ReadInteger("ten"), std::nullopt);
  EXPECT_TRUE(log_.Lines().empty());
}

}  // namespace
}  // namespace recordjar::decode
