#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The rules of an MSSP answer, for the tests that read one from the server.
namespace e2e {

// The variables of one MSSP subnegotiation (IAC SB 70 ... IAC SE), each name
// with its values, after checking every rule of the protocol on it: the framing,
// upper-case names, values free of VAR, VAL, IAC and NUL, the required NAME,
// PLAYERS and UPTIME, numbers where a number is due and flags of 1 or 0.
inline std::map<std::string, std::vector<std::string>> CheckedMSSP(const std::string& sub) {
  std::map<std::string, std::vector<std::string>> vars;
  EXPECT_TRUE(sub.starts_with("\xff\xfa\x46\x01")) << sub;
  EXPECT_TRUE(sub.ends_with("\xff\xf0")) << sub;
  if (sub.size() < 6) return vars;
  const std::string body = sub.substr(3, sub.size() - 5);
  EXPECT_EQ(body.find('\xff'), std::string::npos) << "IAC inside the table";
  EXPECT_EQ(body.find('\0'), std::string::npos) << "NUL inside the table";
  std::string name;
  for (std::size_t at = 0; at < body.size();) {
    const char kind = body[at];
    const std::size_t end = std::min(body.find_first_of("\x01\x02", at + 1), body.size());
    const std::string text = body.substr(at + 1, end - at - 1);
    if (kind == '\x01') {
      name = text;
      EXPECT_FALSE(name.empty());
      EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; })) << name;
      EXPECT_LT(end, body.size()) << name << " has no value";
      if (end < body.size()) {
        EXPECT_EQ(body[end], '\x02') << name << " has no value";
      }
    } else {
      EXPECT_FALSE(name.empty()) << "a value before any name";
      vars[name].push_back(text);
    }
    at = end;
  }
  for (const char* required : {"NAME", "PLAYERS", "UPTIME"}) EXPECT_TRUE(vars.contains(required)) << required;
  const auto isNumber = [](std::string_view v) {
    if (v.starts_with('-')) v.remove_prefix(1);
    return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  for (const char* numeric : {"PLAYERS", "UPTIME", "PORT", "SSL", "TLS", "CREATED", "CRAWL DELAY", "AREAS", "ROOMS"}) {
    for (const auto& v : vars[numeric]) EXPECT_TRUE(isNumber(v)) << numeric << " = " << v;
  }
  for (const auto& v : vars["CRAWL DELAY"]) EXPECT_GE(std::stoll(v), -1);
  for (const char* flag : {"ANSI", "GMCP", "MCCP", "MSSP", "UTF-8"}) {
    for (const auto& v : vars[flag]) EXPECT_TRUE(v == "0" || v == "1") << flag << " = " << v;
  }
  std::erase_if(vars, [](const auto& kv) { return kv.second.empty(); });
  return vars;
}

}  // namespace e2e
