#include "attr/attribute.hpp"

namespace attr {

std::shared_ptr<has::Thing> Attribute::Parent() const { return parent_.Lock(); }

void Attribute::SetParent(const std::shared_ptr<has::Thing>& thing) {
  if (null_) return;
  parent_.Store(thing);
}

void Attribute::Free() {
  if (null_) return;
  parent_.Store(nullptr);
}

logging::Object Attribute::object(std::string_view type) const {
  return logging::Object{null_ ? nullptr : Identity(this), type};
}

}  // namespace attr
