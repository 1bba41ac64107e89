#include "text/title.hpp"

#include <gtest/gtest.h>

namespace text {
namespace {

TEST(TitleFirst, Cases) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"door", "Door"},
      {"", ""},
      {"1st", "1st"},
      {" door", " door"},
      {"Door", "Door"},
      {"dOOR", "DOOR"},
      {"\xc3\xa9lan", "\xc3\x89lan"},  // élan
      {"\xc7\x86"
       "emal",
       "\xc7\x85"
       "emal"},                          // dž has a title case apart from its upper case
      {"\xcf\x89mega", "\xce\xa9mega"},  // ω
      {"\xff door", "\xff door"},        // an invalid byte has no case
      {"a\xff", "A\xff"},                // the rest is kept byte for byte
      {"\xe2\x90\xa0x", "\xe2\x90\xa0x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TitleFirst(c.in), c.want);
  }
}

}  // namespace
}  // namespace text
