#pragma once

#include <string_view>

// What a connection is told as it ends, and about input it cannot take.
namespace comms::internal {

inline constexpr std::string_view kTooMuchText = "\033[31m\nYou type too much.\n";  // and the prompt
inline constexpr std::string_view kIdleText = "\033[31m\nIdle connection terminated by server.\n";
inline constexpr std::string_view kBusyText = "\033[31m\nServer too busy. Please come back in a short while.\n";
inline constexpr std::string_view kShutdownText = "\033[31m\nThe server is shutting down.\n";
inline constexpr std::string_view kByeText = "\033[33m\nBye bye...\n\n";
inline constexpr std::string_view kResetText = "\033[0m";

}  // namespace comms::internal
