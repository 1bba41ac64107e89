#pragma once

#include <string>
#include <string_view>

#include "attr/text_kind.hpp"
#include "has/descriptive.hpp"

namespace attr {

// Text written on a thing. Also a description: it tells that there is writing.
// Immutable after creation.
class Writing final : public TextKind<Writing, has::Writing>, public has::Description {
 public:
  static constexpr std::string_view kDumpType = "*attr.Writing";
  static constexpr std::string_view kField = "WRITING";
  using TextKind::TextKind;

  std::string WritingText() const override { return text(); }
  std::string DescriptionText() const override { return "It has something written on it."; }
};

}  // namespace attr
