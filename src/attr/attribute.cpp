#include "attr/attribute.hpp"

namespace attr {

std::shared_ptr<has::Thing> Attribute::Parent() const {
  locks::ReaderLock lock(mu_);
  return parent_.lock();
}

void Attribute::SetParent(const std::shared_ptr<has::Thing>& thing) {
  if (null_) return;
  locks::WriterLock lock(mu_);
  parent_ = thing;
}

void Attribute::Free() {
  if (null_) return;
  locks::WriterLock lock(mu_);
  parent_.reset();
}

logging::Object Attribute::object(std::string_view type) const {
  return logging::Object{null_ ? nullptr : Identity(this), type};
}

}  // namespace attr
