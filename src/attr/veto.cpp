/*
 * Pairs commands with messages and finds the first of some given commands that has one. A Vetoes
 * holds at most one Veto per command, a rule its constructor enforces for lists from code, from a
 * record field and from Copy alike. Nothing here takes a lock, and Free empties the list in place.
 */
#include "attr/veto.hpp"

#include <array>

#include "attr/attr.hpp"
#include "recordjar/decode/decode.hpp"
#include "recordjar/encode/encode.hpp"
#include "text/unicode.hpp"

namespace attr {

// Only the command is upper-cased, and find compares exactly: a veto made for "get" is found by
// "GET" but not by "get".
Veto::Veto(std::string_view cmd, std::string_view msg) : cmd_(text::Upper(cmd)), msg_(msg) {}

std::vector<std::string> Veto::Dump() const {
  return {DumpFmt("%p %[1]T %q:%q", logging::Object{Identity(static_cast<const has::Veto*>(this)), "*attr.Veto"}, cmd_,
                  msg_)};
}

// A later veto for the same command takes the earlier one's position: GET:a, DROP:b, GET:c becomes
// GET:c, DROP:b. Null handles are skipped.
Vetoes::Vetoes(const std::vector<std::shared_ptr<has::Veto>>& vetoes) {
  for (const auto& v : vetoes) {
    if (!v) continue;
    bool replaced = false;
    for (auto& held : vetoes_) {
      if (held->Command() == v->Command()) {
        held = v;
        replaced = true;
        break;
      }
    }
    if (!replaced) vetoes_.push_back(v);
  }
}

const std::shared_ptr<Vetoes>& Vetoes::Null() {
  static const std::shared_ptr<Vetoes> null = std::make_shared<Vetoes>(NullTag{});
  return null;
}

std::shared_ptr<has::Veto> Vetoes::find(std::string_view cmd) const {
  for (const auto& v : vetoes_) {
    if (v->Command() == cmd) return v;
  }
  return nullptr;
}

// The order of cmds decides, not the order of the list: with GET and DROP both held,
// Check({"DROP", "GET"}) returns the DROP veto.
std::shared_ptr<has::Veto> Vetoes::Check(std::initializer_list<std::string_view> cmds) const {
  for (const auto cmd : cmds) {
    if (auto v = find(cmd)) return v;
  }
  return nullptr;
}

std::shared_ptr<has::Attribute> Vetoes::Copy() const {
  if (!Found()) return Null();
  std::vector<std::shared_ptr<has::Veto>> copies;
  copies.reserve(vetoes_.size());
  for (const auto& v : vetoes_) copies.push_back(NewVeto(v->Command(), v->Message()));
  return std::make_shared<Vetoes>(copies);
}

void Vetoes::Free() {
  // The null handle is one shared object, so it is left untouched.
  if (!Found()) return;
  vetoes_.clear();
  vetoes_.shrink_to_fit();
  Attribute::Free();
}

std::vector<std::string> Vetoes::Dump() const {
  std::vector<std::string> lines{DumpFmt("%p %[1]T %d vetoes:", object("*attr.Vetoes"), vetoes_.size())};
  for (const auto& v : vetoes_) {
    for (const auto& line : v->Dump()) lines.push_back(DumpFmt("%s", line));
  }
  return lines;
}

std::shared_ptr<has::Attribute> Vetoes::Unmarshal(std::string_view data) const {
  std::vector<std::shared_ptr<has::Veto>> vetoes;
  for (const auto& [cmd, msg] : recordjar::decode::KeyedStringList(data)) {
    // A pair without a command or without a message is dropped. If none remain, the result is
    // still a present Vetoes with an empty list.
    if (cmd.empty() || msg.empty()) continue;
    vetoes.push_back(NewVeto(cmd, msg));
  }
  return std::make_shared<Vetoes>(vetoes);
}

void Vetoes::Marshal(recordjar::Record& record) const {
  // The null handle writes no field, while a present but empty list still does.
  if (!Found()) return;
  std::vector<std::array<std::string, 2>> items;
  items.reserve(vetoes_.size());
  for (const auto& v : vetoes_) items.push_back({v->Command(), v->Message()});
  record["VETOES"] = recordjar::encode::KeyedStringList(items);
}

std::shared_ptr<has::Veto> NewVeto(std::string_view cmd, std::string_view msg) {
  return std::make_shared<Veto>(cmd, msg);
}

std::shared_ptr<has::Vetoes> NewVetoes(std::initializer_list<std::shared_ptr<has::Veto>> vetoes) {
  return std::make_shared<Vetoes>(std::vector<std::shared_ptr<has::Veto>>(vetoes));
}

std::shared_ptr<has::Vetoes> FindVetoes(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Vetoes>(t, Vetoes::Null());
}

}  // namespace attr
