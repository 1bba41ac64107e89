/*
 * Starts the real server binary with different arguments and configuration files and checks its
 * start-up from outside, mostly through the log lines it prints. Each test starts a Server, waits
 * for a line that marks how far start-up has come, and only then takes a snapshot of the log, so
 * that order and absence can be judged on it. Order is checked by comparing the positions that
 * indexOf returns, and the two prefix patterns tell the long log format from the short one. Two
 * tests also connect a client, to see that the settings took effect and not just that they were
 * logged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>

#include "harness.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Microseconds and a source position mark the long form. The trailing .* is needed because
// regex_match must cover the whole line.
const std::regex kLongPrefix(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} [\w.]+\.cpp:\d+: .*)");
// After whole seconds comes a space and then a character that is neither a dot nor a digit, so a
// line with fractional seconds cannot match.
const std::regex kShortPrefix(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^.\d].*)");

// The index of the first log line containing text, or -1.
int indexOf(const std::vector<std::string>& lines, std::string_view text) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// Waits for the end of start-up: the listener's line. With the default address
// (127.0.0.1:4001) another server may hold the port, so failing to listen, which
// ends the process, is an end as good as accepting.
std::optional<std::string> waitForListener(Server& server) {
  // Either text may be the one that comes, so the loop gives each a 20 ms turn until kPatience
  // runs out; waiting for one alone would use up the whole time when the other was logged.
  for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
    for (const char* text : {"Accepting connections on: ", "Error setting up listener: "}) {
      if (auto line = server.WaitForLine(text, 20ms)) return line;
    }
  }
  return std::nullopt;
}

TEST(Startup, ConfigurationLinesInOrderWithTheirPrefixes) {
  // One unknown name and one unreadable integer: both must be reported, and neither may stop the
  // start-up.
  DataDir data("Server.Colour: blue\nLogin.AccountLength: ten\n");
  const std::string config = fs::canonical(data.ConfigPath()).string();
  const std::string dir = fs::canonical(data.Path()).string();
  Server server({config});
  ASSERT_TRUE(server.WaitForLine("Switching to short log format."));

  const auto lines = server.Lines();
  const int found = indexOf(lines, "Found configuration file: " + config);
  const int loading = indexOf(lines, "Loading: " + config);
  const int unknown = indexOf(lines, "Unknown setting SERVER.COLOUR: blue");
  const int invalid = indexOf(lines, "Integer field has invalid value \"ten\", using default: 0");
  const int dataPath = indexOf(lines, "Data Path: " + dir);
  const int permissions = indexOf(lines, "Set permissions on player account files: true");
  const int switching = indexOf(lines, "Switching to short log format.");
  // With found at 0 or above, the chain of comparisons below also proves the other lines present,
  // since a missing one has index -1 and fails its EXPECT_LT. The unknown and the invalid setting
  // are not ordered against each other.
  ASSERT_GE(found, 0);
  EXPECT_LT(found, loading);
  EXPECT_LT(loading, unknown);
  EXPECT_LT(loading, invalid);
  EXPECT_LT(unknown, dataPath);
  EXPECT_LT(invalid, dataPath);
  EXPECT_LT(dataPath, permissions);
  EXPECT_LT(permissions, switching);
  // The change takes effect on the announcing line itself: those before it are long, and it is
  // already short.
  for (int i = 0; i < switching; ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], kLongPrefix)) << lines[i];
  }
  EXPECT_TRUE(std::regex_match(lines[switching], kShortPrefix)) << lines[switching];
  EXPECT_NE(lines[found].find(" config.cpp:"), std::string::npos) << lines[found];
  EXPECT_FALSE(fs::exists(data.Path() / "check.tmp"));
}

TEST(Startup, ModulesComeUpInOrderConfiguredByTheFirstRecordOnly) {
  // 100 players make a pool of 4 x (100 / 128) x P = 0 buffers, whatever P is: the
  // pool can only be that small if it was sized after the configuration.
  DataDir data;
  // The second record holds a different player limit and an unknown setting. Were it read as
  // configuration, 5000 / 128 = 39 would give a pool above zero, and the unknown name would be
  // logged.
  data.Write("config.zam",
             "Server.Host: 127.0.0.1\nServer.Port: 0\nServer.MaxPlayers: 100\nStats.Rate: 1m\n"
             "\n[GREEN]Welcome\n%%\n"
             "Server.Colour: red\nServer.MaxPlayers: 5000\n\nSomething else\n%%\n");
  Server server({data.ConfigPath().string()});
  const std::uint16_t port = server.Port();

  const auto lines = server.Lines();
  std::vector<int> at;
  for (const char* text :
       {"Found configuration file: ", "Loading: ", "Data Path: ", "Set permissions on player account files: ",
        "Switching to short log format.", "Allocated pool for 0 buffers", "Stats collection started, frequency: 1m0s",
        "Loading zones", "Finished loading ", "Accepting connections on: "}) {
    SCOPED_TRACE(text);
    at.push_back(indexOf(lines, text));
    EXPECT_GE(at.back(), 0);
    // Each text must come later than the one before it; the first has nothing to be compared with.
    if (at.size() > 1) {
      EXPECT_LT(at[at.size() - 2], at.back());
    }
  }
  EXPECT_EQ(indexOf(lines, "Unknown setting"), -1);

  Client c(port);
  const std::string greeting = c.ReadUntil("\033[35m>");
  // rfind with position 0 is a prefix test: the greeting has to open with the text after the first
  // record's blank line, its [GREEN] turned into the colour code.
  EXPECT_EQ(greeting.rfind("\033[32mWelcome\r\n", 0), 0u) << greeting;
}

TEST(Startup, NoneUsesDefaultsAndKeepsTheLongPrefix) {
  TempDir cwd;
  Server server({"none"}, cwd.Path());
  ASSERT_TRUE(server.WaitForLine("No configuration file used. Using defaults."));
  const auto end = waitForListener(server);
  ASSERT_TRUE(end);
  // Both possible endings name the address, so this holds whether or not the port was free.
  EXPECT_NE(end->find(" 127.0.0.1:4001"), std::string::npos) << *end;
  const auto lines = server.Lines();
  EXPECT_EQ(indexOf(lines, "Switching to short log format."), -1);
  EXPECT_EQ(indexOf(lines, "Data Path:"), -1);
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, kLongPrefix)) << l;
}

TEST(Startup, MissingConfigurationIsLoggedAndDefaultsApply) {
  TempDir dir;
  // The argument is an empty directory, so the error must name the config.zam looked for inside
  // it.
  Server server({dir.Path().string()});
  const auto line = server.WaitForLine("Configuration file error: ");
  ASSERT_TRUE(line);
  EXPECT_NE(line->find((dir.Path() / "config.zam").string()), std::string::npos) << *line;
  const auto end = waitForListener(server);
  ASSERT_TRUE(end);
  EXPECT_NE(end->find(" 127.0.0.1:4001"), std::string::npos) << *end;
}

TEST(Startup, LongLogKeepsTheLongPrefix) {
  DataDir data("Debug.LongLog: true\n");
  Server server({data.ConfigPath().string()});
  // Waiting for the listener first gives the absence check below its meaning: an earlier snapshot
  // might lack the switch only because it had not happened yet.
  ASSERT_TRUE(server.WaitForLine("Accepting connections on: "));
  const auto lines = server.Lines();
  EXPECT_EQ(indexOf(lines, "Switching to short log format."), -1);
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, kLongPrefix)) << l;
}

TEST(Startup, UndefinedOptionsPrintUsageAndExitWithStatusTwo) {
  // The last is a near miss of a real option: a shortened name is refused too.
  for (const std::string option : {"-x", "--port=5", "-versio"}) {
    SCOPED_TRACE(option);
    Server server({option});
    EXPECT_EQ(server.Wait(), 2);
    const auto lines = server.Lines();
    // Stops here on any other count, as the lines below index both entries.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "option provided but not defined: " + option);
    EXPECT_EQ(lines[1].rfind("Usage: hearth ", 0), 0u) << lines[1];
  }
}

TEST(Startup, DoubleHyphenEndsTheOptions) {
  DataDir data;
  Server server({"--", data.ConfigPath().string()});
  EXPECT_TRUE(server.WaitForLine("Found configuration file: "));
}

// A refused or unreadable setting is named in the log. A time-out of zero keeps
// the built-in ten minutes: taken as it stands, it would close every connection
// as soon as it had been greeted.
TEST(Startup, RefusedSettingsAreNamedAndKeepTheirDefaults) {
  DataDir data("Server.IdleTimeout: 0s\nStats.GC: yes\n");
  Server server({data.ConfigPath().string()});
  Client c(server.Port());
  const auto lines = server.Lines();
  EXPECT_GE(indexOf(lines, "Invalid setting SERVER.IDLETIMEOUT: 0s must be above zero, using default: 10m0s"), 0);
  const int decoder = indexOf(lines, "Boolean field has invalid value \"yes\", using default: false");
  EXPECT_GE(decoder, 0);
  // The decoder's message does not name the setting, so the line that does must follow it
  // directly.
  EXPECT_EQ(indexOf(lines, "Invalid setting STATS.GC: \"yes\" cannot be read as a boolean, using false"), decoder + 1);

  c.ReadUntil(kPrompt);
  c.Line("");
  // The greeting alone would not show a zero time-out; an answer to a line sent after it shows
  // that the connection stayed open.
  const auto reply = c.TryReadUntil(kPrompt);
  ASSERT_TRUE(reply) << "closed at once";
  EXPECT_EQ(reply->find("idle"), std::string::npos) << *reply;
}

}  // namespace
}  // namespace e2e
