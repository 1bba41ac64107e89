/*
 * Keeps the statistics settings as rows of one X-macro list, which StatsSettings expands into its
 * fields for the single global object Stats.
 */
#pragma once

#include <chrono>

#include "config/setting.hpp"
#include "logging/format.hpp"

// NOLINTBEGIN(readability-identifier-naming): fields are spelled as their keys.
#define HEARTH_STATS_SETTINGS(X)                                              \
  X(Stats, Rate, logging::Duration, std::chrono::seconds(10), Duration, kAny, \
    "how often the statistics line is logged; 0s or less turns it off")       \
  X(Stats, GC, bool, false, Boolean, kAny, "return free memory to the system before each statistics line")

namespace config {

struct StatsSettings {
  HEARTH_STATS_SETTINGS(HEARTH_SETTING_FIELD)
};

// Inline, so that all source files including this header share one object.
inline StatsSettings Stats;

}  // namespace config
// NOLINTEND(readability-identifier-naming)
