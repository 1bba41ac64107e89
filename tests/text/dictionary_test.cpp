/*
 * Tests Dictionary as a word set that ignores case, beyond ASCII too, and that several threads may
 * use at once. Words go in through the constructor or Add and are looked up with Contains, often
 * in another case. The last test holds Lock to show that Add waits for it.
 */
#include "text/dictionary.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace text {
namespace {

TEST(Dictionary, IgnoresCase) {
  // The literal is split because b and e are hexadecimal digits, which the escape before them
  // would otherwise take in.
  Dictionary d{"north", "Up",
               "\xc3\xbc"
               "ber"};  // über
  for (std::string_view w : {"north", "NORTH", "North", "nOrTh", "up", "UP",
                             "\xc3\x9c"
                             "BER",
                             "\xc3\xbc"
                             "ber"}) {
    SCOPED_TRACE(w);
    EXPECT_TRUE(d.Contains(w));
  }
  for (std::string_view w : {"", "nort", "northe", "down", "uber"}) {
    SCOPED_TRACE(w);
    EXPECT_FALSE(d.Contains(w));
  }
}

TEST(Dictionary, Add) {
  Dictionary d;
  EXPECT_FALSE(d.Contains("a"));
  d.Add("a");
  d.Add({"The", "an"});
  EXPECT_TRUE(d.Contains("A"));
  EXPECT_TRUE(d.Contains("the"));
  EXPECT_TRUE(d.Contains("AN"));
  d.Add("A");  // adding again in another case changes nothing
  EXPECT_TRUE(d.Contains("a"));
}

TEST(Dictionary, ConcurrentAddAndContains) {
  Dictionary d{"always"};
  constexpr int kWriters = 4, kReaders = 4, kWords = 500;
  std::atomic<bool> missing{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&d, w] {
      for (int i = 0; i < kWords; ++i) d.Add("w" + std::to_string(w) + "-" + std::to_string(i));
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&d, &missing] {
      for (int i = 0; i < kWords; ++i) {
        if (!d.Contains("ALWAYS")) missing = true;
        // Whether this word is there yet depends on timing, so the result is dropped; the call
        // only puts reads beside the writes of the same words.
        d.Contains("W0-" + std::to_string(i));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(missing);
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kWords; ++i) {
      ASSERT_TRUE(d.Contains("W" + std::to_string(w) + "-" + std::to_string(i)));
    }
  }
}

TEST(Dictionary, LockHoldsOffWriters) {
  Dictionary d;
  std::atomic<bool> added{false};
  // Declared outside the block so that join comes after the lock is released; joining while lock
  // is held would wait forever, as Add cannot finish.
  std::thread writer;
  {
    auto lock = d.Lock();
    ASSERT_TRUE(lock.owns_lock());
    writer = std::thread([&] {
      d.Add("late");
      added = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(added);
  }
  writer.join();
  EXPECT_TRUE(added);
  EXPECT_TRUE(d.Contains("LATE"));
}

}  // namespace
}  // namespace text
