#pragma once

#include <initializer_list>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "locks/mutex.hpp"

namespace text {

// A set of words that ignores letter case: words are stored and looked up
// upper-cased. Thread-safe: Contains takes the read lock, Add the write lock.
class Dictionary {
 public:
  Dictionary() = default;
  Dictionary(std::initializer_list<std::string_view> words);

  void Add(std::initializer_list<std::string_view> words);
  void Add(std::string_view word);
  bool Contains(std::string_view word) const;

  // Holds the write lock for as long as the returned guard lives. The lock is
  // not re-entrant: Add and Contains on this dictionary wait for the guard. A
  // standard guard, which the lock analysis does not follow.
  std::unique_lock<std::shared_mutex> Lock();

 private:
  mutable locks::SharedMutex mu_;
  std::unordered_set<std::string> words_ GUARDED_BY(mu_);
};

}  // namespace text
