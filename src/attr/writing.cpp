#include "attr/writing.hpp"

#include "attr/attr.hpp"

namespace attr {

const std::shared_ptr<Writing>& Writing::Null() {
  static const std::shared_ptr<Writing> null = std::make_shared<Writing>(NullTag{});
  return null;
}

std::shared_ptr<has::Attribute> Writing::Copy() const {
  if (!Found()) return Null();
  return std::make_shared<Writing>(text_);
}

std::vector<std::string> Writing::Dump() const { return {DumpFmt("%p %[1]T %q", object("*attr.Writing"), text_)}; }

std::shared_ptr<has::Attribute> Writing::Unmarshal(std::string_view data) const {
  return std::make_shared<Writing>(data);
}

void Writing::Marshal(recordjar::Record& record) const {
  if (Found()) record["WRITING"] = text_;
}

std::shared_ptr<has::Writing> NewWriting(std::string_view text) { return std::make_shared<Writing>(text); }

std::shared_ptr<has::Writing> FindWriting(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Writing>(t, Writing::Null());
}

}  // namespace attr
