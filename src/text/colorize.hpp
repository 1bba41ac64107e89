#pragma once

#include <string>
#include <string_view>

namespace text {

// A copy of in with every colour tag ("[RED]", "[BGBLUE]", "[RESET]" and the
// others of the table) replaced by its ANSI escape sequence. Tags are upper case
// and matched exactly; other bracketed text stays. Pure; safe on any thread.
std::string Colorize(std::string_view in);

}  // namespace text
