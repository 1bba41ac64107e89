#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "has/descriptive.hpp"

namespace attr {

class StartCollector;

// Marks a location where players enter the world. A present Start is registered
// when it is made (by NewStart, Unmarshal or Copy), unless a StartCollector of
// the thread takes it: then it is registered when its world goes live
// (ReplaceStarts). It stays registered until a world that goes live leaves it
// out, or its thing is freed.
class Start final : public Attribute, public has::Start {
 public:
  Start() = default;
  explicit Start(NullTag tag) : Attribute(tag) {}
  static const std::shared_ptr<Start>& Null();
  // A new Start, already registered.
  static std::shared_ptr<Start> New();

  std::shared_ptr<has::Inventory> Pick() const override;

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;
};

}  // namespace attr
