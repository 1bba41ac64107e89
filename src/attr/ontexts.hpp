#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attr/attribute.hpp"
#include "attr/text_kind.hpp"
#include "has/timers.hpp"

namespace attr {

// What players see when the thing acts: one of several texts, picked at random
// each time. Immutable, so copies share the list.
class OnAction final : public Attribute, public has::OnAction {
 public:
  explicit OnAction(std::vector<std::string> actions);
  explicit OnAction(std::shared_ptr<const std::vector<std::string>> actions) : actions_(std::move(actions)) {}
  explicit OnAction(NullTag tag) : Attribute(tag) {}
  static const std::shared_ptr<OnAction>& Null();

  std::string ActionText() const override;

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;
  void Marshal(recordjar::Record& record) const override;

 private:
  std::shared_ptr<const std::vector<std::string>> actions_;  // shared with copies; never changed
};

// What players see when the thing comes back. Immutable.
class OnReset final : public TextKind<OnReset, has::OnReset> {
 public:
  static constexpr std::string_view kDumpType = "*attr.OnReset";
  static constexpr std::string_view kField = "ONRESET";
  using TextKind::TextKind;

  std::string ResetText() const override { return text(); }
};

// What players see when the thing is cleaned up. Immutable.
class OnCleanup final : public TextKind<OnCleanup, has::OnCleanup> {
 public:
  static constexpr std::string_view kDumpType = "*attr.OnCleanup";
  static constexpr std::string_view kField = "ONCLEANUP";
  using TextKind::TextKind;

  std::string CleanupText() const override { return text(); }
};

}  // namespace attr
