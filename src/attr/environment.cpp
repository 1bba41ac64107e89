/*
 * Carries a location's environment text between records and the attribute: Unmarshal builds a new
 * object from the trimmed field data, and Marshal writes the text back under ENVIRONMENT.
 */
#include "attr/environment.hpp"

#include "attr/attr.hpp"
#include "text/unicode.hpp"

namespace attr {

const std::shared_ptr<Environment>& Environment::Null() {
  static const std::shared_ptr<Environment> null = std::make_shared<Environment>(NullTag{});
  return null;
}

std::string Environment::EnvironmentText(std::string_view preset) const {
  // Empty text, as on the null handle or after Unmarshal of blank data, yields preset instead.
  return text_.empty() ? std::string(preset) : text_;
}

std::shared_ptr<has::Attribute> Environment::Copy() const {
  // The null handle is one shared object, so its copy is itself.
  if (!Found()) return Null();
  return std::make_shared<Environment>(text_);
}

std::vector<std::string> Environment::Dump() const {
  return {DumpFmt("%p %[1]T %q", object("*attr.Environment"), text_)};
}

std::shared_ptr<has::Attribute> Environment::Unmarshal(std::string_view data) const {
  return std::make_shared<Environment>(text::TrimSpace(data));
}

void Environment::Marshal(recordjar::Record& record) const {
  if (Found()) record["ENVIRONMENT"] = text_;
}

std::shared_ptr<has::Environment> FindEnvironment(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Environment>(t, Environment::Null());
}

}  // namespace attr
