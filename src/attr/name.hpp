#pragma once

#include <string>
#include <string_view>

#include "attr/text_kind.hpp"
#include "has/descriptive.hpp"

namespace attr {

// What a thing is called in sentences. Immutable after creation.
class Name final : public TextKind<Name, has::Name> {
 public:
  static constexpr std::string_view kDumpType = "*attr.Name";
  static constexpr std::string_view kField = "NAME";
  using TextKind::TextKind;

  std::string NameText(std::string_view preset) const override { return text().empty() ? std::string(preset) : text(); }
};

}  // namespace attr
