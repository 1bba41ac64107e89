#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Encoders of record field values, for the files the server writes. Pure.
namespace recordjar::encode {

std::string Keyword(std::string_view s);
std::string KeywordList(const std::vector<std::string>& words);
// RFC 1123 date and time of a broken-down local time, with its zone abbreviation
// (tm_zone) or, where the zone has none, its offset (tm_gmtoff) as +hhmm.
std::string DateTime(const std::tm& local);
// The same for a point in time in the process's local time zone.
std::string DateTime(std::time_t t);

}  // namespace recordjar::encode
