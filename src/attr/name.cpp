#include "attr/name.hpp"

#include "attr/attr.hpp"

namespace attr {

const std::shared_ptr<Name>& Name::Null() {
  static const std::shared_ptr<Name> null = std::make_shared<Name>(NullTag{});
  return null;
}

std::string Name::NameText(std::string_view preset) const { return name_.empty() ? std::string(preset) : name_; }

std::shared_ptr<has::Attribute> Name::Copy() const {
  if (!Found()) return Null();
  return std::make_shared<Name>(name_);
}

std::vector<std::string> Name::Dump() const { return {DumpFmt("%p %[1]T %q", object("*attr.Name"), name_)}; }

std::shared_ptr<has::Attribute> Name::Unmarshal(std::string_view data) const { return std::make_shared<Name>(data); }

void Name::Marshal(recordjar::Record& record) const {
  if (Found()) record["NAME"] = name_;
}

std::shared_ptr<has::Name> NewName(std::string_view name) { return std::make_shared<Name>(name); }

std::shared_ptr<has::Name> FindName(const std::shared_ptr<has::Thing>& t) { return FindOr<has::Name>(t, Name::Null()); }

}  // namespace attr
