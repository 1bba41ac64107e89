#include "attr/description.hpp"

#include "attr/attr.hpp"

namespace attr {

const std::shared_ptr<Description>& Description::Null() {
  static const std::shared_ptr<Description> null = std::make_shared<Description>(NullTag{});
  return null;
}

std::shared_ptr<has::Attribute> Description::Copy() const {
  if (!Found()) return Null();
  return std::make_shared<Description>(text_);
}

std::vector<std::string> Description::Dump() const {
  return {DumpFmt("%p %[1]T %q", object("*attr.Description"), text_)};
}

std::shared_ptr<has::Attribute> Description::Unmarshal(std::string_view data) const {
  return std::make_shared<Description>(data);
}

void Description::Marshal(recordjar::Record& record) const {
  if (Found()) record["DESCRIPTION"] = text_;
}

std::shared_ptr<has::Description> NewDescription(std::string_view text) { return std::make_shared<Description>(text); }

std::vector<std::shared_ptr<has::Description>> FindAllDescription(const std::shared_ptr<has::Thing>& t) {
  std::vector<std::shared_ptr<has::Description>> all;
  if (!t) return all;
  bool first = false;  // a Description already stands at the front
  for (const auto& a : t->Attrs()) {
    auto d = std::dynamic_pointer_cast<has::Description>(a);
    if (!d) continue;
    if (!first && std::dynamic_pointer_cast<Description>(a)) {
      all.insert(all.begin(), std::move(d));
      first = true;
    } else {
      all.push_back(std::move(d));
    }
  }
  return all;
}

}  // namespace attr
