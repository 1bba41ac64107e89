#pragma once

#include "text/dictionary.hpp"

namespace cmd::internal {

// The words a typed line may hold without meaning anything: "get the ball" is
// "get ball". Filled by InitStopWords at start-up and only read afterwards.
const text::Dictionary& StopWords();
void InitStopWords();

}  // namespace cmd::internal
