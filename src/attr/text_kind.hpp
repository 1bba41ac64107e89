#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attr.hpp"
#include "attr/attribute.hpp"
#include "recordjar/jar.hpp"

namespace attr {

// What every kind that is one immutable text shares: its null handle, a copy with
// the same text, the dump line that quotes it, and the record field that holds it
// as it is. Self is the kind itself, which names its dump type and its field and
// says what the text means to its interface:
//
//   class OnReset final : public TextKind<OnReset, has::OnReset> {
//    public:
//     static constexpr std::string_view kDumpType = "*attr.OnReset";
//     static constexpr std::string_view kField = "ONRESET";
//     using TextKind::TextKind;
//     std::string ResetText() const override { return text(); }
//   };
//
// Immutable after creation, so thread-safe without a lock.
template <class Self, class Interface>
class TextKind : public Attribute, public Interface {
 public:
  explicit TextKind(std::string_view text) : text_(text) {}
  explicit TextKind(NullTag tag) : Attribute(tag) {}
  static const std::shared_ptr<Self>& Null() {
    static const std::shared_ptr<Self> null = std::make_shared<Self>(NullTag{});
    return null;
  }

  std::shared_ptr<has::Attribute> Copy() const override {
    if (!Found()) return Null();
    return std::make_shared<Self>(text_);
  }
  std::vector<std::string> Dump() const override { return {DumpFmt("%p %[1]T %q", object(Self::kDumpType), text_)}; }
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override {
    return std::make_shared<Self>(data);
  }
  void Marshal(recordjar::Record& record) const override {
    if (Found()) record[std::string(Self::kField)] = text_;
  }

 protected:
  const std::string& text() const { return text_; }

 private:
  const std::string text_;
};

}  // namespace attr
