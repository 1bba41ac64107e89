#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "has/descriptive.hpp"

namespace attr {

// Text written on a thing. Also a description: it tells that there is writing.
// Immutable after creation.
class Writing final : public Attribute, public has::Writing, public has::Description {
 public:
  explicit Writing(std::string_view text) : text_(text) {}
  explicit Writing(NullTag tag) : Attribute(tag) {}
  static const std::shared_ptr<Writing>& Null();

  std::string WritingText() const override { return text_; }
  std::string DescriptionText() const override { return "It has something written on it."; }

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;
  void Marshal(recordjar::Record& record) const override;

 private:
  const std::string text_;
};

}  // namespace attr
