#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/format.hpp"

// Decoders of record field values. Each takes the raw bytes of a field; none
// fails. Duration, Boolean and Integer log one warning for an invalid value and
// return their fallback. Pure apart from the warnings; safe on any thread.
namespace recordjar::decode {

// A key (element 0) and a value (element 1, empty when absent).
using Pair = std::array<std::string, 2>;

std::string Keyword(std::string_view data);
std::vector<std::string> KeywordList(std::string_view data);
std::vector<Pair> PairList(std::string_view data);
std::vector<std::string> StringList(std::string_view data);
Pair KeyedString(std::string_view data);
std::vector<Pair> KeyedStringList(std::string_view data);
logging::Duration Duration(std::string_view data);
bool Boolean(std::string_view data);
std::int64_t Integer(std::string_view data);

// The same three without the warning: nothing when the value is invalid (for an
// integer, out of range too), for a caller that says more about the field.
std::optional<logging::Duration> ReadDuration(std::string_view data);
std::optional<bool> ReadBoolean(std::string_view data);
std::optional<std::int64_t> ReadInteger(std::string_view data);

}  // namespace recordjar::decode
