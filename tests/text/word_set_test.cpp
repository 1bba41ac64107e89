#include "text/word_set.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace text {
namespace {

TEST(WordSet, IgnoresCaseOnEveryPath) {
  const WordSet s{"the", "Some", "some", "stra\xc3\x9f" "e",  // straße, whose ß has no upper case of its own
                  "\xc3\xbc" "ber"};                         // über
  struct Case {
    std::string_view word;
    bool in;
  };
  const Case cases[] = {
      {"the", true},
      {"THE", true},
      {"tHe", true},
      {"SOME", true},
      {"\xc5\xbfome", true},  // ſome: a letter outside ASCII whose upper case is S
      {"STRA\xc3\x9f" "E", true},
      {"STRASSE", false},
      {"Stra\xc3\x9f" "e", true},
      {"\xc3\x9c" "BER", true},
      {"", false},
      {"th", false},
      {"thee", false},
      {"uber", false},
      {std::string(40, 'a'), false},  // past the stack's room and every word's length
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
