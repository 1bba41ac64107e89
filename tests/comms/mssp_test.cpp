/*
 * Checks the MSSP payload built from the operator's settings and a few live numbers by splitting
 * it back into names and values. Both tests change the global configuration under a ScopedConfig
 * and then call OptionsFromConfig again, so that the new values reach MSSPVariables. The first
 * covers which variables appear and which stay out, the second what becomes of bytes and numbers
 * that have no place in a payload.
 */
#include "comms/internal/mssp.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "comms/options.hpp"
#include "config/mssp.hpp"
#include "config/server.hpp"
#include "config/telnet.hpp"
#include "support/config.hpp"

namespace comms::internal {
namespace {

// The variables of a payload, in order; a repeated name keeps every value.
std::vector<std::pair<std::string, std::string>> variables(const std::string& payload) {
  std::vector<std::pair<std::string, std::string>> out;
  // A name runs from \x01 to the next \x02, its value from there to the next \x01 or the end. With
  // PORT first and 4001 as its value, at is 0, val is 5 and end is 10, so the pieces are four
  // characters from 1 and four from 6.
  for (std::size_t at = payload.find('\x01'); at != std::string::npos; at = payload.find('\x01', at + 1)) {
    const auto val = payload.find('\x02', at);
    const auto end = payload.find('\x01', val);
    out.emplace_back(payload.substr(at + 1, val - at - 1),
                     payload.substr(val + 1, end == std::string::npos ? std::string::npos : end - val - 1));
  }
  return out;
}

// For a repeated name emplace keeps the first value, so a test that cares about repeats needs
// variables() instead.
std::map<std::string, std::string> table(const std::string& payload) {
  std::map<std::string, std::string> out;
  for (auto& [name, value] : variables(payload)) out.emplace(name, value);
  return out;
}

TEST(MSSP, SettingsThatAreSetAreListed) {
  const support::ScopedConfig restore;
  // The four numbers come out as PLAYERS, UPTIME, PORT and the TLS port; a TLS port of 0 leaves
  // out both SSL and TLS.
  auto vars = table(MSSPVariables(*OptionsFromConfig({}), {3, 1700000000, 4001, 0}));
  EXPECT_EQ(vars.at("PLAYERS"), "3");
  EXPECT_EQ(vars.at("UPTIME"), "1700000000");
  EXPECT_EQ(vars.at("PORT"), "4001");
  EXPECT_EQ(vars.at("CRAWL DELAY"), "-1");
  EXPECT_EQ(vars.at("MCCP"), "0");
  for (const char* unset : {"SSL", "TLS", "CONTACT", "WEBSITE", "HOSTNAME", "LANGUAGE", "LOCATION", "GENRE", "GAMEPLAY",
                            "STATUS", "CREATED"}) {
    EXPECT_FALSE(vars.contains(unset)) << unset;
  }

  config::MSSP.Contact = "admin@example.org";
  config::MSSP.Website = "https://mud.example.org/";
  config::MSSP.Hostname = "mud.example.org";
  config::MSSP.Language = "English";
  config::MSSP.Location = "Ireland";
  config::MSSP.Genre = "Fantasy";
  config::MSSP.Gameplay = "Adventure";
  config::MSSP.Status = "Open Beta";
  config::MSSP.Created = 2024;
  config::MSSP.CrawlDelay = 12;
  config::Telnet.Negotiate = true;
  config::Telnet.Compress = true;
  vars = table(MSSPVariables(*OptionsFromConfig({}), {0, 1, 4001, 4443}));
  const std::map<std::string, std::string> want{{"CONTACT", "admin@example.org"},
                                                {"WEBSITE", "https://mud.example.org/"},
                                                {"HOSTNAME", "mud.example.org"},
                                                {"LANGUAGE", "English"},
                                                {"LOCATION", "Ireland"},
                                                {"GENRE", "Fantasy"},
                                                {"GAMEPLAY", "Adventure"},
                                                {"STATUS", "Open Beta"},
                                                {"CREATED", "2024"},
                                                {"CRAWL DELAY", "12"},
                                                {"SSL", "4443"},
                                                {"TLS", "4443"},
                                                {"MCCP", "1"}};
  // operator[] gives an empty string for a missing name, so the loop reports it and goes on, where
  // at() would throw.
  for (const auto& [name, value] : want) EXPECT_EQ(vars[name], value) << name;
}

// A value cannot break the framing, whatever an operator writes.
TEST(MSSP, ValuesHoldNoFramingBytes) {
  const support::ScopedConfig restore;
  // The length of 11 takes ten bytes and the literal's own terminator, so with the one added the
  // name ends in two zero bytes.
  config::Server.Name = std::string("Bad\x01Name\x02\xff", 11) + std::string(1, '\0');
  config::MSSP.Genre = "Hor\xffror";
  const auto vars = table(MSSPVariables(*OptionsFromConfig({}), {}));
  EXPECT_EQ(vars.at("NAME"), "BadName");
  EXPECT_EQ(vars.at("GENRE"), "Horror");
  // A negative delay other than -1 means nothing to a crawler.
  config::MSSP.CrawlDelay = -5;
  EXPECT_EQ(table(MSSPVariables(*OptionsFromConfig({}), {})).at("CRAWL DELAY"), "-1");
}

}  // namespace
}  // namespace comms::internal
