/*
 * Declares the telnet switches once, as rows of an X-macro list, and expands them into the struct
 * behind the global Telnet; both rows give false as their value.
 */
#pragma once

#include "config/setting.hpp"

// NOLINTBEGIN(readability-identifier-naming): fields are spelled as their keys.
#define HEARTH_TELNET_SETTINGS(X)                                                                                \
  X(Telnet, Negotiate, bool, false, Boolean, kAny,                                                               \
    "offer every client the telnet options (prompt marks, hidden passwords, window width, terminal type, GMCP, " \
    "MSSP); off, clients are only refused what they ask for")                                                    \
  X(Telnet, Compress, bool, false, Boolean, kAny,                                                                \
    "with Negotiate, offer MCCP2 compression of the output to telnet clients over TCP (never over TLS or the "   \
    "web)")

namespace config {

struct TelnetSettings {
  // HEARTH_SETTING_FIELD is applied to each row in list order, so a row added above reaches this
  // struct without a second edit here.
  HEARTH_TELNET_SETTINGS(HEARTH_SETTING_FIELD)
};

inline TelnetSettings Telnet;

}  // namespace config
// NOLINTEND(readability-identifier-naming)
