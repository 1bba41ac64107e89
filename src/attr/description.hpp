/*
 * Serves a thing's long text through has::Description; TextKind supplies the constructors and the
 * text, and takes this class as its first argument.
 */
#pragma once

#include <string>
#include <string_view>

#include "attr/text_kind.hpp"
#include "has/descriptive.hpp"

namespace attr {

// A thing's long description. Immutable after creation.
class Description final : public TextKind<Description, has::Description> {
 public:
  static constexpr std::string_view kDumpType = "*attr.Description";
  static constexpr std::string_view kField = "DESCRIPTION";
  using TextKind::TextKind;

  std::string DescriptionText() const override { return text(); }
};

}  // namespace attr
