/*
 * Matches words regardless of case by upper-casing both stored and sought ones, outside the lock,
 * which then covers only the set operation.
 */
#include "text/dictionary.hpp"

#include <vector>

#include "text/unicode.hpp"

namespace text {

Dictionary::Dictionary(std::initializer_list<std::string_view> words) {
  // No lock: no other thread can reach the object yet.
  for (std::string_view w : words) words_.insert(Upper(w));
}

void Dictionary::Add(std::initializer_list<std::string_view> words) {
  std::vector<std::string> upper;
  upper.reserve(words.size());
  for (std::string_view w : words) upper.push_back(Upper(w));
  // One lock for the batch: a concurrent Contains sees all its words or none.
  locks::WriterLock lock(mu_);
  for (std::string& w : upper) words_.insert(std::move(w));
}

void Dictionary::Add(std::string_view word) {
  std::string upper = Upper(word);
  locks::WriterLock lock(mu_);
  words_.insert(std::move(upper));
}

bool Dictionary::Contains(std::string_view word) const {
  const std::string upper = Upper(word);
  locks::ReaderLock lock(mu_);
  return words_.contains(upper);
}

// The guard must not outlive the dictionary, whose mutex it unlocks.
std::unique_lock<std::shared_mutex> Dictionary::Lock() { return std::unique_lock(mu_.Native()); }

}  // namespace text
