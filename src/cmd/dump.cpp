// #DUMP, an operator's command: shows the dump lines of a thing, found by its
// alias or by the identity an earlier dump printed. Open to every player, it
// runs only when Debug.AllowDump is on (the verb table's gate).
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "attr/attr.hpp"
#include "cmd/command.hpp"

namespace cmd {

namespace {

// The live thing whose identity has these hexadecimal digits (any case), or
// the empty handle.
std::shared_ptr<has::Thing> thingByIdentity(std::string_view digits) {
  if (digits.empty() || digits.size() > 2 * sizeof(std::uintptr_t)) return nullptr;
  std::uintptr_t address = 0;
  for (const char c : digits) {
    int v = 0;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else {
      return nullptr;
    }
    address = address << 4 | static_cast<std::uintptr_t>(v);
  }
  return attr::FindThingByIdentity(address);
}

void dumpThing(State& s) {
  auto* actor = s.msg.actor;
  if (s.words.empty()) {
    actor->Send("What do you want to dump?");
    return;
  }
  const std::string& word = s.words.front();
  std::shared_ptr<has::Thing> t;
  if (word.starts_with("0X")) {
    t = thingByIdentity(std::string_view(word).substr(2));
    if (!t) {
      actor->SendBad("Cannot dump ", word, ": no thing has this identity");
      return;
    }
    // A thing named by its identity may lie anywhere, and its inventory may be
    // changing on another task: it is read under the lock of wherever it is.
    const auto in = attr::FindLocate(t)->Where();
    const auto own = attr::FindInventory(t);
    if (!s.CanLock(in) || !s.CanLock(own)) {
      s.AddLock(in);
      s.AddLock(own);
      return;
    }
  } else {
    if (s.where) t = s.where->Search(word);
    if (!t) t = attr::FindInventory(s.actor)->Search(word);
    if (!t && s.where) {
      auto l = s.where->Parent();
      if (attr::FindAlias(l)->HasAlias(word)) t = std::move(l);
    }
    if (!t && !s.where && attr::FindAlias(s.actor)->HasAlias(word)) t = s.actor;
  }
  if (!t) {
    actor->Send("There is nothing with alias '", word, "' to dump.");
    return;
  }
  std::string lines;
  for (const auto& line : t->Dump()) {
    if (!lines.empty()) lines.push_back('\n');
    lines += line;
  }
  actor->Send(lines);
  s.ok = true;
}

}  // namespace

void DoDump(State& s) {
  try {
    dumpThing(s);
  } catch (const std::exception& e) {
    // A fault in one thing's dump costs the operator that dump, not the server.
    s.msg.actor->SendBad("Cannot dump ", s.words.empty() ? std::string() : s.words.front(), ": ", e.what());
    s.ok = false;
  }
}

}  // namespace cmd
