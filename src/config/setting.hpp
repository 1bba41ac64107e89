#pragma once

#include <string_view>

// How a setting is declared: one row in its record's list (config/server.hpp
// and the others), which gives everything about it at once:
//
//   X(Record, Field, Type, built-in default, decoder, bound, "one-line description")
//
// The key is Record.Field, spelled so in the guides and matched in the
// configuration file without regard to case: Server.MaxPlayers is
// SERVER.MAXPLAYERS. The record's struct takes the field and its default from
// the row (HEARTH_SETTING_FIELD); the reader of the file takes the key, the
// decoder and the bound (config/settings.cpp); the tests take the key and the
// description. A type or default with a comma in it needs an alias first.
//
// Decoders: Text (as written), Trimmed (without white space around it),
// Colorized (colour tags made escape sequences), Words (a list separated by
// white space), Boolean, Integer and Duration (those of recordjar/decode, whose
// fallback is kept, with a line naming the setting, for a value they cannot
// read), PasswordHash. Bounds: kAny; kNonNegative and kPositive, for an Integer
// or a Duration, refuse a value beyond them with a log line and keep the
// built-in default.
#define HEARTH_SETTING_FIELD(Record, Field, Type, Default, Decoder, Bound, Description) Type Field = Default;

namespace config {

// The key of the boolean setting whose field this is ("Debug.AllowDump"); empty
// for anything else. Safe on any thread.
std::string_view KeyOf(const bool& field);

}  // namespace config
