#pragma once

#include <array>
#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Encoders of record field values, for the files the server writes. Pure.
namespace recordjar::encode {

std::string Keyword(std::string_view s);
std::string KeywordList(const std::vector<std::string>& words);
// Each encoder writes what the decoder of the same name reads back as the value
// given, for the values that decoder can yield.

// The duration in the largest unit that holds it exactly ("90s", "1500ms", "0"):
// decode::Duration reads it back to the nanosecond.
std::string Duration(std::chrono::nanoseconds d);
// "true" or "false".
std::string Boolean(bool b);
// Words joined by blanks, each "KEY=value" or a bare key when the value is empty.
std::string PairList(const std::vector<std::array<std::string, 2>>& pairs);
// Texts joined by " : ". A text holding a colon cannot be read back whole.
std::string StringList(const std::vector<std::string>& texts);
// "KEY=text" items joined by " : ", as a veto list is written.
std::string KeyedStringList(const std::vector<std::array<std::string, 2>>& pairs);
// RFC 1123 date and time of a broken-down local time, with its zone abbreviation
// (tm_zone) or, where the zone has none, its offset (tm_gmtoff) as +hhmm.
std::string DateTime(const std::tm& local);
// The same for a point in time in the process's local time zone.
std::string DateTime(std::time_t t);

}  // namespace recordjar::encode
