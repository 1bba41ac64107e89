/*
 * Defines a marker attribute that holds no state of its own, so code such as Inventory::Enable
 * tests whether a thing has one and reads nothing from it.
 */
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "has/descriptive.hpp"

namespace attr {

// Marks a fixed thing; inventories and commands give it its meaning.
class Narrative final : public Attribute, public has::Narrative {
 public:
  Narrative() = default;
  // Used for the one shared null, which reports Found() as false.
  explicit Narrative(NullTag tag) : Attribute(tag) {}
  static const std::shared_ptr<Narrative>& Null();

  void ImplementsNarrative() const override {}

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;
  void Marshal(recordjar::Record& record) const override;
};

}  // namespace attr
