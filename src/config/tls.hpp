#pragma once

#include <string>

#include "config/setting.hpp"

// Encryption. The web listener speaks HTTPS when both files are set; relative
// paths are taken from the data directory.
// NOLINTBEGIN(readability-identifier-naming): fields are spelled as their keys.
#define HEARTH_TLS_SETTINGS(X)                                                                      \
  X(TLS, Certificate, std::string, "", Trimmed, kAny, "the PEM certificate chain of HTTPS and TLS") \
  X(TLS, Key, std::string, "", Trimmed, kAny, "the PEM private key of the certificate")             \
  X(TLS, Port, std::string, "0", Text, kAny, "the port of telnet over TLS; 0 or empty: no TLS listener")

namespace config {

struct TLSSettings {
  HEARTH_TLS_SETTINGS(HEARTH_SETTING_FIELD)
};

inline TLSSettings TLS;

}  // namespace config
// NOLINTEND(readability-identifier-naming)
