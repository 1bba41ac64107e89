#pragma once

#include <string>
#include <string_view>

namespace text {

// s with its first character mapped to title case, the rest unchanged.
std::string TitleFirst(std::string_view s);

}  // namespace text
