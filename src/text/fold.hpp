#pragma once

#include <string>
#include <string_view>

namespace text {

// The visible-space marker U+2420: a blank that Fold never breaks at and turns
// into a plain space in its result.
inline constexpr std::string_view kVisibleSpace = "\u2420";

// in folded into lines of at most width characters (code points) with "\r\n"
// line ends. Words are never broken; escape sequences and combining marks take
// no column. Pure; safe on any thread.
std::string Fold(std::string_view in, int width);

}  // namespace text
