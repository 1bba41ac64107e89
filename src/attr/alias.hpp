#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "has/descriptive.hpp"

namespace attr {

// The upper-case words a thing answers to, its own UID among them while it is
// attached. Thread-safe: the base's mu_ guards the words as well as the parent,
// so the UID word and the parent always change together.
class Alias final : public Attribute, public has::Alias {
 public:
  // The words are upper-cased; repeats are kept once.
  explicit Alias(const std::vector<std::string>& aliases);
  explicit Alias(NullTag tag) : Attribute(tag) {}
  static const std::shared_ptr<Alias>& Null();

  std::vector<std::string> Aliases() const override;
  bool HasAlias(std::string_view alias) const override;
  // Drops every "#UID-" word and adds the new thing's UID.
  void SetParent(const std::shared_ptr<has::Thing>& thing) override EXCLUDES(mu_);

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;
  void Marshal(recordjar::Record& record) const override;

 private:
  // A set kept as a short vector: a thing has a handful of words, and a scan
  // of those is cheaper in time and memory than any hashed set.
  std::vector<std::string> aliases_ GUARDED_BY(mu_);
};

}  // namespace attr
