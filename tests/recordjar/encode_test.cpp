/*
 * Checks the encoders that write keywords, keyword lists and dates as field text. DateTime is
 * tried in two forms: one takes broken-down time and prints its fields and zone as given, the
 * other takes seconds since 1970 and converts them to the process's local zone. The second form
 * depends on the TZ variable, which its test sets for each case.
 */
#include "recordjar/encode/encode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace recordjar::encode {
namespace {

TEST(EncodeKeyword, UpperCases) {
  EXPECT_EQ(Keyword("north"), "NORTH");
  EXPECT_EQ(Keyword("\u00e9t\u00e9 b"), "\u00c9T\u00c9 B");
  EXPECT_EQ(Keyword(""), "");
}

TEST(EncodeKeywordList, JoinsWithOneSpace) {
  EXPECT_EQ(KeywordList({}), "");
  EXPECT_EQ(KeywordList({"a"}), "A");
  EXPECT_EQ(KeywordList({"north", "\u00e9t\u00e9", "x"}), "NORTH \u00c9T\u00c9 X");
}

std::tm newYear2018Noon(const char* zone, long offset) {
  std::tm t{};
  t.tm_year = 2018 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_hour = 12;
  // The weekday is filled in by hand, 1 for Monday, as nothing here derives it from the date.
  t.tm_wday = 1;
  t.tm_zone = zone;
  t.tm_gmtoff = offset;
  return t;
}

TEST(EncodeDateTime, FixedTimes) {
  EXPECT_EQ(DateTime(newYear2018Noon("UTC", 0)), "Mon, 01 Jan 2018 12:00:00 UTC");
  // The offset does not shift the hour: noon stays noon, and with a zone name present the offset
  // is not printed.
  EXPECT_EQ(DateTime(newYear2018Noon("CET", 3600)), "Mon, 01 Jan 2018 12:00:00 CET");

  std::tm t{};
  t.tm_year = 1999 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 5;
  t.tm_wday = 5;
  t.tm_zone = "EST";
  t.tm_gmtoff = -5 * 3600;
  EXPECT_EQ(DateTime(t), "Fri, 31 Dec 1999 23:59:05 EST");
}

// A numeric abbreviation is the system's name for the zone and is kept as it
// is; only a zone without a name is written as its offset.
TEST(EncodeDateTime, ZoneNamesAsGivenOffsetWithoutOne) {
  EXPECT_EQ(DateTime(newYear2018Noon("+04", 4 * 3600)), "Mon, 01 Jan 2018 12:00:00 +04");
  EXPECT_EQ(DateTime(newYear2018Noon("+0530", 5 * 3600 + 30 * 60)), "Mon, 01 Jan 2018 12:00:00 +0530");
  EXPECT_EQ(DateTime(newYear2018Noon("-03", -3 * 3600)), "Mon, 01 Jan 2018 12:00:00 -03");
  // The offset of -12600 seconds is written as hours and minutes, -0330.
  EXPECT_EQ(DateTime(newYear2018Noon("", -(3 * 3600 + 30 * 60))), "Mon, 01 Jan 2018 12:00:00 -0330");
  EXPECT_EQ(DateTime(newYear2018Noon(nullptr, 0)), "Mon, 01 Jan 2018 12:00:00 +0000");
}

// Each test runs in a process of its own, so changing TZ here touches no other test.
TEST(EncodeDateTime, PointInTimeInTheLocalZone) {
  struct Case {
    const char* tz;
    std::time_t t;
    const char* want;
  };
  // The first timestamp is noon UTC on 1 January 2018, the other 2018 one noon UTC on 1 July, when
  // Berlin is two hours ahead. POSIX zone strings count westward as positive, so -3:30 means three
  // and a half hours east.
  const Case cases[] = {
      {"UTC0", 1514808000, "Mon, 01 Jan 2018 12:00:00 UTC"},
      {"UTC", 1514808000, "Mon, 01 Jan 2018 12:00:00 UTC"},
      {"Asia/Dubai", 1514808000, "Mon, 01 Jan 2018 16:00:00 +04"},
      {"Europe/Berlin", 1514808000, "Mon, 01 Jan 2018 13:00:00 CET"},
      {"Europe/Berlin", 1530446400, "Sun, 01 Jul 2018 14:00:00 CEST"},
      {"<+0330>-3:30", 0, "Thu, 01 Jan 1970 03:30:00 +0330"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    ASSERT_EQ(setenv("TZ", c.tz, 1), 0);
    // Makes the C library read the changed TZ before the conversion.
    tzset();
    EXPECT_EQ(DateTime(c.t), c.want);
  }
}

}  // namespace
}  // namespace recordjar::encode
