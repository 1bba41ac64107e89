/*
 * Implements the texts shown when a thing acts, and the lookups for its reset and cleanup texts.
 * An OnAction's list is fixed when it is built and sits behind a shared pointer, so copies and
 * concurrent readers use it without a lock. Each lookup falls back to the null of its kind.
 */
#include "attr/ontexts.hpp"

#include <utility>

#include "attr/attr.hpp"
#include "config/random.hpp"
#include "recordjar/decode/decode.hpp"
#include "recordjar/encode/encode.hpp"

namespace attr {

OnAction::OnAction(std::vector<std::string> actions)
    : actions_(std::make_shared<const std::vector<std::string>>(std::move(actions))) {}

const std::shared_ptr<OnAction>& OnAction::Null() {
  static const std::shared_ptr<OnAction> null = std::make_shared<OnAction>(NullTag{});
  return null;
}

std::string OnAction::ActionText() const {
  // The null has no list at all. The test also keeps a size of zero from reaching RandomBelow;
  // with 3 texts the index has to be 0, 1 or 2.
  if (!actions_ || actions_->empty()) return {};
  return (*actions_)[config::RandomBelow(actions_->size())];
}

std::shared_ptr<has::Attribute> OnAction::Copy() const {
  if (!Found()) return Null();
  // Passes the pointer, not the texts, so this picks the constructor that shares the list.
  return std::make_shared<OnAction>(actions_);
}

std::vector<std::string> OnAction::Dump() const {
  const std::size_t n = actions_ ? actions_->size() : 0;
  std::vector<std::string> lines{DumpFmt("%p %[1]T %d actions:", object("*attr.OnAction"), n)};
  for (std::size_t i = 0; i < n; ++i) lines.push_back(DumpFmt("  #%d: %q", i, (*actions_)[i]));
  return lines;
}

std::shared_ptr<has::Attribute> OnAction::Unmarshal(std::string_view data) const {
  return std::make_shared<OnAction>(recordjar::decode::StringList(data));
}

void OnAction::Marshal(recordjar::Record& record) const {
  // Found() comes first because the null has no list to dereference.
  if (Found()) record["ONACTION"] = recordjar::encode::StringList(*actions_);
}

std::shared_ptr<has::OnAction> FindOnAction(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::OnAction>(t, OnAction::Null());
}

std::shared_ptr<has::OnReset> FindOnReset(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::OnReset>(t, OnReset::Null());
}

std::shared_ptr<has::OnCleanup> FindOnCleanup(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::OnCleanup>(t, OnCleanup::Null());
}

}  // namespace attr
