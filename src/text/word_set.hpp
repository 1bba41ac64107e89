#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// A set of words fixed when it is made, that ignores letter case like
// Dictionary. It never changes afterwards, so any number of threads read it at
// once without a lock: the table a command consults for every word it is typed.
class WordSet {
 public:
  WordSet(std::initializer_list<std::string_view> words);

  bool Contains(std::string_view word) const;

 private:
  std::vector<std::string> words_;  // upper-cased, sorted, each once
  std::size_t longest_ = 0;         // a longer word cannot be in the set
};

}  // namespace text
