#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "has/containment.hpp"

namespace attr {

// Where a thing is and where it returns to. Both are back links (weak): the
// inventory that holds the thing owns it, not the other way round. Thread-safe:
// both are read without a lock, like the parent (every command asks where its
// actor is before it knows which lock to take).
class Locate final : public Attribute, public has::Locate {
 public:
  explicit Locate(const std::shared_ptr<has::Inventory>& where);
  explicit Locate(NullTag);
  static const std::shared_ptr<Locate>& Null();

  std::shared_ptr<has::Inventory> Origin() const override;
  void SetOrigin(const std::shared_ptr<has::Inventory>& inventory) override;
  void SetWhere(const std::shared_ptr<has::Inventory>& inventory) override;
  std::shared_ptr<has::Inventory> Where() const override;

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  void Free() override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;

 private:
  internal::WeakLink<has::Inventory> where_;
  internal::WeakLink<has::Inventory> origin_;
};

}  // namespace attr
