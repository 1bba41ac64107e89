#pragma once

#include <span>
#include <string_view>
#include <typeinfo>

// Every setting as its row declares it, for the reader of the configuration file
// and for the tests. Not for other modules: they read the records.
namespace config::internal {

// How far a number or a duration may go (config/setting.hpp).
enum class Bound { kAny, kNonNegative, kPositive };

struct Setting {
  std::string_view key;          // as the guides spell it: "Server.IdleTimeout"
  std::string_view description;  // one line
  const void* field;             // the field in its record, which identifies the setting
  const std::type_info* type;    // the field's type
  // Decodes value, checks it against the bound and stores it, logging what it
  // refuses under key, the key as the file gave it. Start-up only.
  void (*apply)(std::string_view key, std::string_view value);
};

// Every setting, record by record in the order of their rows. Built on first
// use; safe on any thread.
std::span<const Setting> Settings();

}  // namespace config::internal
