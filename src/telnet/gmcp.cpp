/*
 * Reads a client's GMCP messages and keeps what they say about it. Handle splits each message into
 * a lower-cased name and its text, then parses the JSON to update the client's name or, through
 * supports, the package list. Supports later searches that list, lower-casing its argument to
 * match the stored form.
 */
#include "telnet/gmcp.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace telnet {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A name from the client as it is kept: printable ASCII, bounded.
std::string clean(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (out.size() == kMaxGMCPName) break;
    if (c >= 0x20 && c <= 0x7E) out.push_back(c);
  }
  return out;
}

}  // namespace

GMCPAnswer GMCPClient::Handle(std::string_view message) {
  GMCPAnswer answer;
  const std::size_t blank = message.find_first_of(" \t\r\n");
  const std::string name = lower(message.substr(0, blank));
  // With no blank the text is empty, which fails to parse, so a bare Core.Hello counts as
  // malformed.
  const std::string_view text = blank == std::string_view::npos ? std::string_view() : message.substr(blank + 1);

  const bool ping = name == "core.ping";
  const bool hello = name == "core.hello";
  const bool supportsVerb =
      name == "core.supports.set" || name == "core.supports.add" || name == "core.supports.remove";
  if (!ping && !hello && !supportsVerb) return answer;
  if (ping) {
    answer.reply = "Core.Ping";
    return answer;
  }

  // The false turns exceptions off: broken JSON comes back as a discarded value instead of a
  // throw.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) {
    answer.malformed = true;
    return answer;
  }
  if (hello) {
    const auto c = json.is_object() ? json.find("client") : json.end();
    if (c == json.end() || !c->is_string()) {
      answer.malformed = true;
      return answer;
    }
    client_ = clean(c->get_ref<const std::string&>());
    if (const auto v = json.find("version"); v != json.end() && v->is_string()) {
      client_ += " " + clean(v->get_ref<const std::string&>());
    }
    answer.hello = true;
    return answer;
  }
  if (!json.is_array()) {
    answer.malformed = true;
    return answer;
  }
  // Names are gathered before any is applied, so one item that is not a string leaves the package
  // list untouched, even for set.
  std::vector<std::string> names;
  for (const auto& item : json) {
    if (!item.is_string()) {
      answer.malformed = true;
      return answer;
    }
    // "Room 1": the package and its version.
    const auto& entry = item.get_ref<const std::string&>();
    names.push_back(lower(clean(entry.substr(0, entry.find(' ')))));
  }
  supports(name.substr(std::string_view("core.supports.").size()), names);
  return answer;
}

// Set is a clear followed by adds, so an empty array empties the list. At the cap new names are
// dropped silently, while remove still works.
void GMCPClient::supports(std::string_view verb, const std::vector<std::string>& names) {
  if (verb == "set") packages_.clear();
  for (const auto& n : names) {
    if (n.empty()) continue;
    const auto at = std::find(packages_.begin(), packages_.end(), n);
    if (verb == "remove") {
      if (at != packages_.end()) packages_.erase(at);
    } else if (at == packages_.end() && packages_.size() < kMaxGMCPPackages) {
      packages_.push_back(n);
    }
  }
}

bool GMCPClient::Supports(std::string_view package) const {
  const std::string p = lower(package);
  return std::any_of(packages_.begin(), packages_.end(), [&p](const std::string& n) {
    // The dot check keeps matches to whole name parts: "char" is found through "char.vitals" but
    // not through "charset".
    return n == p || (n.size() > p.size() && n.starts_with(p) && n[p.size()] == '.');
  });
}

std::string GMCPPayload(std::string_view message, std::string_view json) {
  std::string out(message);
  if (!json.empty()) out.append(" ").append(json);
  return out;
}

}  // namespace telnet
