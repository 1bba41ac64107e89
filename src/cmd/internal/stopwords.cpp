/*
 * Holds the stop words in one function-local static, built on the first call.
 */
#include "cmd/internal/stopwords.hpp"

namespace cmd::internal {

const text::WordSet& StopWords() {
  static const text::WordSet words{"a", "an", "from", "in", "into", "of", "out", "some", "the"};
  return words;
}

void InitStopWords() { StopWords(); }

}  // namespace cmd::internal
