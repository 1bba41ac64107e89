/*
 * Keeps one process-wide dictionary, created on first use, that InitStopWords fills and the
 * tokenizer checks typed words against.
 */
#include "cmd/internal/stopwords.hpp"

namespace cmd::internal {

namespace {

text::Dictionary& stopWords() {
  static text::Dictionary words;
  return words;
}

}  // namespace

const text::Dictionary& StopWords() { return stopWords(); }

void InitStopWords() { stopWords().Add({"a", "an", "from", "in", "into", "of", "out", "some", "the"}); }

}  // namespace cmd::internal
