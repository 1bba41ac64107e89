#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "has/descriptive.hpp"

namespace attr {

// What kind of place a location is, as its zone file says. Immutable after
// creation.
class Environment final : public Attribute, public has::Environment {
 public:
  explicit Environment(std::string_view text) : text_(text) {}
  explicit Environment(NullTag tag) : Attribute(tag) {}
  static const std::shared_ptr<Environment>& Null();

  std::string EnvironmentText(std::string_view preset) const override;

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;
  void Marshal(recordjar::Record& record) const override;

 private:
  const std::string text_;
};

}  // namespace attr
