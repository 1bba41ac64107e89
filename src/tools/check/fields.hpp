#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The fields a zone file's records are written with, for telling a misspelt
// field from a field of the builder's own.
namespace tools::check {

// Every field a thing record may carry, as the guide writes them.
const std::vector<std::string_view>& ThingFields();

// The field that name (upper case, as the reader stores it) most likely
// misspells: one edit away (a letter more, less, changed, or two swapped), or
// two for a name of six letters or more. Nothing when no field is that close.
std::optional<std::string> SimilarField(std::string_view name);

}  // namespace tools::check
