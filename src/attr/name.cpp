/*
 * Creates names and looks them up, with the shared null Name as the fallback, so callers can ask
 * for NameText without checking.
 */
#include "attr/name.hpp"

#include "attr/attr.hpp"

namespace attr {

std::shared_ptr<has::Name> NewName(std::string_view name) { return std::make_shared<Name>(name); }

std::shared_ptr<has::Name> FindName(const std::shared_ptr<has::Thing>& t) { return FindOr<has::Name>(t, Name::Null()); }

}  // namespace attr
