/*
 * Creates writings from text and looks up a thing's writing, with the null writing as the
 * fallback.
 */
#include "attr/writing.hpp"

#include "attr/attr.hpp"

namespace attr {

std::shared_ptr<has::Writing> NewWriting(std::string_view text) { return std::make_shared<Writing>(text); }

std::shared_ptr<has::Writing> FindWriting(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Writing>(t, Writing::Null());
}

}  // namespace attr
