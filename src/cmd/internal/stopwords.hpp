#pragma once

#include "text/word_set.hpp"

namespace cmd::internal {

// The words a typed line may hold without meaning anything: "get the ball" is
// "get ball". Fixed: read by every command without a lock.
const text::WordSet& StopWords();
// Makes the set before the first command, so that no command pays for it.
void InitStopWords();

}  // namespace cmd::internal
