/*
 * Keeps the upper-case words a thing answers to, without repeats, and keeps the UID word in step
 * with the parent. Readers either get a copy made under the reader lock or scan the words in
 * place. After construction only SetParent changes them, under the writer lock.
 */
#include "attr/alias.hpp"

#include <algorithm>

#include "attr/attr.hpp"
#include "recordjar/decode/decode.hpp"
#include "recordjar/encode/encode.hpp"
#include "text/unicode.hpp"

namespace attr {

namespace {

constexpr std::string_view kUIDPrefix = "#UID-";

// Adds word unless words holds it already.
void addWord(std::vector<std::string>& words, std::string word) {
  if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(std::move(word));
}

}  // namespace

// Words are upper-cased before the check for repeats, so "cup" and "CUP" leave one word.
Alias::Alias(const std::vector<std::string>& aliases) {
  aliases_.reserve(aliases.size());
  for (const auto& a : aliases) addWord(aliases_, text::Upper(a));
}

const std::shared_ptr<Alias>& Alias::Null() {
  static const std::shared_ptr<Alias> null = std::make_shared<Alias>(NullTag{});
  return null;
}

std::vector<std::string> Alias::Aliases() const {
  locks::ReaderLock lock(mu_);
  return aliases_;
}

// The match is exact, so callers must pass the word in upper case: "cup" does not find CUP.
bool Alias::HasAlias(std::string_view alias) const {
  locks::ReaderLock lock(mu_);
  return std::find(aliases_.begin(), aliases_.end(), alias) != aliases_.end();
}

void Alias::SetParent(const std::shared_ptr<has::Thing>& thing) {
  if (!Found()) return;
  locks::WriterLock lock(mu_);
  // Old UID words go first, or the attribute would still answer to the UID of its former parent.
  std::erase_if(aliases_, [](const std::string& w) { return w.starts_with(kUIDPrefix); });
  if (thing && !thing->UID().empty()) addWord(aliases_, thing->UID());
  Attribute::SetParent(thing);
}

std::shared_ptr<has::Attribute> Alias::Copy() const {
  if (!Found()) return Null();
  // The copied words still include this thing's UID; SetParent on the copy drops it.
  return std::make_shared<Alias>(Aliases());
}

std::vector<std::string> Alias::Dump() const {
  const auto words = Aliases();
  std::string quoted;
  for (const auto& w : words) {
    if (!quoted.empty()) quoted += ", ";
    quoted += logging::Quote(w);
  }
  return {DumpFmt("%p %[1]T %d aliases: %s", object("*attr.Alias"), words.size(), quoted)};
}

std::shared_ptr<has::Attribute> Alias::Unmarshal(std::string_view data) const {
  return std::make_shared<Alias>(recordjar::decode::KeywordList(data));
}

// The UID is the thing's own and is added again by whatever thing the alias
// joins.
void Alias::Marshal(recordjar::Record& record) const {
  if (!Found()) return;
  // Aliases gives a copy, so the erase leaves the live words alone.
  auto words = Aliases();
  std::erase_if(words, [](const std::string& w) { return w.starts_with(kUIDPrefix); });
  record["ALIAS"] = recordjar::encode::KeywordList(words);
}

std::shared_ptr<has::Alias> NewAlias(const std::vector<std::string>& aliases) {
  return std::make_shared<Alias>(aliases);
}

std::shared_ptr<has::Alias> FindAlias(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Alias>(t, Alias::Null());
}

}  // namespace attr
