#pragma once

#include <string_view>

// The ANSI escape sequences the server writes, and the prompt. Every colour that
// reaches a player comes from here, so a client's colour handling (or the
// stripping of colours for clients without it) sees one consistent set.
namespace text::ansi {

inline constexpr std::string_view kReset = "\033[0m";
inline constexpr std::string_view kBold = "\033[1m";
inline constexpr std::string_view kNormal = "\033[22m";

inline constexpr std::string_view kBlack = "\033[30m";
inline constexpr std::string_view kRed = "\033[31m";
inline constexpr std::string_view kGreen = "\033[32m";
inline constexpr std::string_view kYellow = "\033[33m";  // also brown: terminals show one or the other
inline constexpr std::string_view kBlue = "\033[34m";
inline constexpr std::string_view kMagenta = "\033[35m";
inline constexpr std::string_view kCyan = "\033[36m";
inline constexpr std::string_view kWhite = "\033[37m";

inline constexpr std::string_view kBgBlack = "\033[40m";
inline constexpr std::string_view kBgRed = "\033[41m";
inline constexpr std::string_view kBgGreen = "\033[42m";
inline constexpr std::string_view kBgYellow = "\033[43m";
inline constexpr std::string_view kBgBlue = "\033[44m";
inline constexpr std::string_view kBgMagenta = "\033[45m";
inline constexpr std::string_view kBgCyan = "\033[46m";
inline constexpr std::string_view kBgWhite = "\033[47m";

// The prompt that ends every delivery to a player: magenta, then ">".
inline constexpr std::string_view kPrompt = "\033[35m>";
static_assert(kPrompt.starts_with(kMagenta));

}  // namespace text::ansi
