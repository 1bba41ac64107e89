/*
 * Declares the settings for saving players, with the same rows giving the record's fields and the
 * file reader's entries.
 */
#pragma once

#include <chrono>

#include "config/setting.hpp"
#include "logging/format.hpp"

// NOLINTBEGIN(readability-identifier-naming): fields are spelled as their keys.
#define HEARTH_PLAYERS_SETTINGS(X)                                                                       \
  X(Players, Save, bool, false, Boolean, kAny, "keep each player's place and belongings between visits") \
  X(Players, SaveInterval, logging::Duration, std::chrono::minutes(1), Duration, kNonNegative,           \
    "while playing, save at most this often when something changed; 0s: only on leaving")

namespace config {

// SaveInterval may be zero but not negative: 0s is stored, while -5s is refused and one minute
// kept.
struct PlayersSettings {
  HEARTH_PLAYERS_SETTINGS(HEARTH_SETTING_FIELD)
};

inline PlayersSettings Players;

}  // namespace config
// NOLINTEND(readability-identifier-naming)
