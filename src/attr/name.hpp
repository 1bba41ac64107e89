#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "has/descriptive.hpp"

namespace attr {

// What a thing is called in sentences. Immutable after creation.
class Name final : public Attribute, public has::Name {
 public:
  explicit Name(std::string_view name) : name_(name) {}
  explicit Name(NullTag tag) : Attribute(tag) {}
  static const std::shared_ptr<Name>& Null();

  std::string NameText(std::string_view preset) const override;

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;
  void Marshal(recordjar::Record& record) const override;

 private:
  const std::string name_;
};

}  // namespace attr
