#pragma once

#include <cstdint>
#include <string>

#include "config/setting.hpp"

// What MUD listings (MSSP crawlers and clients) are told of the server beside
// what it knows itself. An empty text or a 0 year is left out of the listing.
// NOLINTBEGIN(readability-identifier-naming): fields are spelled as their keys.
#define HEARTH_MSSP_SETTINGS(X)                                                                             \
  X(MSSP, Hostname, std::string, "", Trimmed, kAny, "the host name players connect to, for MUD listings")   \
  X(MSSP, Contact, std::string, "", Trimmed, kAny, "an address that reaches the server's admins")           \
  X(MSSP, Website, std::string, "", Trimmed, kAny, "the web address of the game")                           \
  X(MSSP, Language, std::string, "", Trimmed, kAny, "the language the game is played in (English)")         \
  X(MSSP, Location, std::string, "", Trimmed, kAny, "the country the server stands in")                     \
  X(MSSP, Genre, std::string, "", Trimmed, kAny, "the game's genre (Fantasy, Science Fiction, ...)")        \
  X(MSSP, Gameplay, std::string, "", Trimmed, kAny, "how the game is played (Adventure, Roleplaying, ...)") \
  X(MSSP, Status, std::string, "", Trimmed, kAny, "Alpha, Closed Beta, Open Beta or Live")                  \
  X(MSSP, Created, std::int64_t, 0, Integer, kNonNegative, "the year the game was created; 0: not listed")  \
  X(MSSP, CrawlDelay, std::int64_t, -1, Integer, kAny,                                                      \
    "the hours a crawler should wait between visits; -1: no preference")

namespace config {

struct MSSPSettings {
  HEARTH_MSSP_SETTINGS(HEARTH_SETTING_FIELD)
};

inline MSSPSettings MSSP;

}  // namespace config
// NOLINTEND(readability-identifier-naming)
