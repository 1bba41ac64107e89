#include "attr/attribute.hpp"

namespace attr {

std::shared_ptr<has::Thing> Attribute::Parent() const { return parent_.Lock(); }

void Attribute::SetParent(const std::shared_ptr<has::Thing>& thing) {
  if (null_) return;
  // The thing's own link, shared by all its attributes, unless it is a thing
  // of another making.
  const auto* ours = ThingOf(thing);
  parent_.Store(ours != nullptr ? ours->Link(thing) : internal::NewLink(thing));
}

void Attribute::Free() {
  if (null_) return;
  parent_.Store(nullptr);
}

logging::Object Attribute::object(std::string_view type) const {
  return logging::Object{null_ ? nullptr : Identity(this), type};
}

}  // namespace attr
