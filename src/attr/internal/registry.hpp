#pragma once

#include <initializer_list>
#include <memory>
#include <string_view>

#include "has/model.hpp"

// The table from record field name to attribute kind. Each kind is stored as its
// null handle, whose Unmarshal builds a new attribute of the kind.
namespace attr::internal {

// Stores kind under each name, upper-cased; a later registration of a name
// replaces the earlier one. Start-up only (attr::Init), before other threads
// run: once a lookup has been made the table is fixed, and a registration is
// refused with a log line.
void AddMarshaler(std::shared_ptr<const has::Marshaler> kind, std::initializer_list<std::string_view> names);
// The kind registered under name (compared upper-cased), or the empty handle.
// Takes no lock: any number of threads look up at once.
std::shared_ptr<const has::Marshaler> FindMarshaler(std::string_view name);

}  // namespace attr::internal
