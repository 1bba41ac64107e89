#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "has/descriptive.hpp"

namespace attr {

// A thing's long description. Immutable after creation.
class Description final : public Attribute, public has::Description {
 public:
  explicit Description(std::string_view text) : text_(text) {}
  explicit Description(NullTag tag) : Attribute(tag) {}
  static const std::shared_ptr<Description>& Null();

  std::string DescriptionText() const override { return text_; }

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;
  void Marshal(recordjar::Record& record) const override;

 private:
  const std::string text_;
};

}  // namespace attr
