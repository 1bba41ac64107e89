#pragma once

#include <cstdint>

#include "config/setting.hpp"
#include "logging/format.hpp"

// NOLINTBEGIN(readability-identifier-naming): the hash kinds and the fields are
// spelled as the file writes them.
namespace config {

// How new password hashes are made. Either kind of stored hash is always read.
enum class PasswordHash { sha512, argon2id };

}  // namespace config

#define HEARTH_LOGIN_SETTINGS(X)                                                                                       \
  X(Login, AccountLength, std::int64_t, 10, Integer, kAny, "the shortest account ID a new account may have, in bytes") \
  X(Login, PasswordLength, std::int64_t, 10, Integer, kAny, "the shortest password a new account may have, in bytes")  \
  X(Login, SaltLength, std::int64_t, 32, Integer, kNonNegative,                                                        \
    "the length of the salt of each new password, in bytes")                                                           \
  X(Login, Throttle, bool, false, Boolean, kAny, "slow failed logins down per peer address and per account")           \
  X(Login, Hash, PasswordHash, PasswordHash::sha512, PasswordHash, kAny, "how new password hashes are made")           \
  X(Login, Timeout, logging::Duration, logging::Duration(0), Duration, kNonNegative,                                   \
    "how long a connection may take to log in or create an account; 0s: no limit")

namespace config {

struct LoginSettings {
  HEARTH_LOGIN_SETTINGS(HEARTH_SETTING_FIELD)
};

inline LoginSettings Login;

}  // namespace config
// NOLINTEND(readability-identifier-naming)
