/*
 * Implements an attribute without data, where being present is the whole message. A copy is
 * therefore just a new Narrative, and a lookup that finds none yields the shared null, which
 * callers recognise by Found().
 */
#include "attr/narrative.hpp"

#include "attr/attr.hpp"

namespace attr {

const std::shared_ptr<Narrative>& Narrative::Null() {
  static const std::shared_ptr<Narrative> null = std::make_shared<Narrative>(NullTag{});
  return null;
}

std::shared_ptr<has::Attribute> Narrative::Copy() const {
  if (!Found()) return Null();
  return std::make_shared<Narrative>();
}

std::vector<std::string> Narrative::Dump() const { return {DumpFmt("%p %[1]T", object("*attr.Narrative"))}; }

std::shared_ptr<has::Attribute> Narrative::Unmarshal(std::string_view) const { return std::make_shared<Narrative>(); }

void Narrative::Marshal(recordjar::Record& record) const {
  // The null writes no field, so a record does not claim a marker that is absent.
  if (Found()) record["NARRATIVE"] = "";
}

std::shared_ptr<has::Narrative> NewNarrative() { return std::make_shared<Narrative>(); }

std::shared_ptr<has::Narrative> FindNarrative(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Narrative>(t, Narrative::Null());
}

}  // namespace attr
