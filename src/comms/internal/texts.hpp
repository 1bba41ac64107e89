#pragma once

#include <string_view>

// What a connection is told as it ends, about input it cannot take, and about
// output it could not take.
namespace comms::internal {

inline constexpr std::string_view kTooMuchText = "\033[31m\nYou type too much.\n";  // and the prompt
inline constexpr std::string_view kIdleText = "\033[31m\nIdle connection terminated by server.\n";
inline constexpr std::string_view kBusyText = "\033[31m\nServer too busy. Please come back in a short while.\n";
inline constexpr std::string_view kShutdownText = "\033[31m\nThe server is shutting down.\n";
inline constexpr std::string_view kByeText = "\033[33m\nBye bye...\n\n";
inline constexpr std::string_view kResetText = "\033[0m";
// Once for each spell in which others' output to a player who fell behind was dropped.
inline constexpr std::string_view kOutputLostText =
    "\033[31m\nYour client fell behind: some of what happened around you was lost.\n\033[0m";

}  // namespace comms::internal
