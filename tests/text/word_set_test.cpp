#include "text/word_set.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace text {
namespace {

TEST(WordSet, IgnoresCaseOnEveryPath) {
  // ß has no upper case of its own; ſ (long s) upper-cases to S.
  const WordSet s{"the", "Some", "some", "stra\u00dfe", "\u00fcber"};
  struct Case {
    std::string_view word;
    bool in;
  };
  const Case cases[] = {
      {"the", true},
      {"THE", true},
      {"tHe", true},
      {"SOME", true},
      {"\u017fome", true},
      {"STRA\u00dfE", true},
      {"STRASSE", false},
      {"Stra\u00dfe", true},
      {"\u00dcBER", true},
      {"", false},
      {"th", false},
      {"thee", false},
      {"uber", false},
      {std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), false},  // past the stack's room and every word
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(s.Contains(c.word), c.in);
  }
}

TEST(WordSet, LongWordsBeyondTheStackRoom) {
  const std::string longWord(60, 'x');
  const WordSet s{longWord, "a"};
  EXPECT_TRUE(s.Contains(std::string(60, 'X')));
  EXPECT_FALSE(s.Contains(std::string(59, 'X')));
  EXPECT_TRUE(s.Contains("A"));
}

// Fixed at construction: readers on many threads need nothing else (TSan
// checks that they share nothing written).
TEST(WordSet, ReadFromManyThreadsAtOnce) {
  const WordSet s{"a", "an", "the"};
  std::vector<std::thread> readers;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        if (s.Contains(i % 2 == 0 ? "The" : "ball")) found++;
      }
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(found.load(), 2000);
}

}  // namespace
}  // namespace text
