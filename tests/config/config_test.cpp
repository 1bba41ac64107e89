/*
 * Follows configuration from the command line to the global settings records: which file an
 * argument selects, how Apply turns upper-case keys and text into typed values, and what is logged
 * and used when a value cannot be taken. The settings are globals, so tests that write them rely
 * on a ScopedConfig, held by the InTempDir fixture or made locally, to put them back. File tests
 * run inside a temporary working directory, because relative arguments are resolved from there.
 * The last tests cover the start-up probe of the data directory, argument scanning and the shared
 * random source.
 */
#include "config/config.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <thread>

#include "config/internal/settings.hpp"
#include "config/internal/startup.hpp"
#include "config/random.hpp"
#include "logging/log.hpp"
#include "recordjar/jar.hpp"
#include "support/config.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;
using internal::OpenConfig;

// A temporary directory that becomes the working directory for the test.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("hearth-config-" + std::to_string(rd()));
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "other");
    // The old directory must be saved before the change, or TearDown has nowhere to return to.
    previous_ = fs::current_path();
    fs::current_path(dir_);
    // The temporary path may lead through a symbolic link, and the tests compare whole path
    // strings, so the name is read back from the system.
    dir_ = fs::current_path();  // canonical form, as the code will see it
  }
  void TearDown() override {
    // The process leaves the directory before it is removed, since some platforms refuse to delete
    // a working directory and later tests would otherwise start in one that is gone.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  // Writes one valid setting, so the file is readable and not empty; the parent directory must
  // exist already.
  void touch(const fs::path& p) { std::ofstream(dir_ / p) << "Server.Port: 1\n"; }

  // A member rather than a local, so the settings are put back after every test that uses the
  // fixture, also when an assertion ends it early.
  const support::ScopedConfig restore_;
  fs::path dir_;
  fs::path previous_;
};

TEST_F(InTempDir, OpenConfigLocatesTheFile) {
  touch("data/config.zam");
  touch("data/alt.zam");
  touch("other/config.zam");
  touch("other/mine.zam");
  struct Case {
    std::string argument;
    fs::path want;  // relative to the temporary directory
  };
  // The .zam ending decides. With it the argument is a file, looked for in data when it has no
  // directory part. Without it the argument is a directory and config.zam is added, so "other" is
  // taken from the working directory and not from data. Doubled slashes and a leading ./ vanish
  // from the resulting path.
  const Case cases[] = {
      {"", "data/config.zam"},
      {"alt.zam", "data/alt.zam"},           // a bare name is looked for in data
      {"other/mine.zam", "other/mine.zam"},  // a path with a directory part
      {"./other/mine.zam", "other/mine.zam"},
      {"other", "other/config.zam"},  // a directory
      {"other/", "other/config.zam"},
      {"./other//", "other/config.zam"},
      {(dir_ / "other").string(), "other/config.zam"},
      {"other/.zam", "other/.zam"},  // the extension is all there is
  };
  touch("other/.zam");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    // A new capture for each case, so that exactly one line can be expected.
    logging::Capture log;
    auto opened = OpenConfig(c.argument);
    EXPECT_FALSE(opened.none);
    EXPECT_EQ(opened.error, "");
    EXPECT_EQ(opened.path, (dir_ / c.want).string());
    EXPECT_TRUE(opened.error.empty()) << opened.error;
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Found configuration file: " + opened.path});
  }
}

TEST_F(InTempDir, OpenConfigNoneAndErrors) {
  for (const std::string arg : {"NONE", "none", "NoNe"}) {
    SCOPED_TRACE(arg);
    const auto opened = OpenConfig(arg);
    EXPECT_TRUE(opened.none);
    EXPECT_EQ(opened.error, "");
  }
  // NONE with a directory part is a directory named NONE.
  const auto dirNone = OpenConfig("other/NONE");
  EXPECT_FALSE(dirNone.none);
  // The path is filled in even though opening fails, and shows that NONE was treated like any
  // other directory name.
  EXPECT_EQ(dirNone.path, (dir_ / "other/NONE/config.zam").string());
  EXPECT_NE(dirNone.error.find("No such file"), std::string::npos) << dirNone.error;

  struct Case {
    std::string argument, wantPath;
  };
  const Case cases[] = {
      {"", "data/config.zam"},  // data holds no config.zam yet
      {"missing.zam", "data/missing.zam"},
      {"other", "other/config.zam"},
      {"config.ZAM", "config.ZAM/config.zam"},  // the extension's case counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    logging::Capture log;
    const auto opened = OpenConfig(c.argument);
    EXPECT_NE(opened.error, "");
    // The error has to give the full path that was tried, as an operator who typed a short name
    // cannot otherwise tell where it was looked for.
    EXPECT_NE(opened.error.find((dir_ / c.wantPath).string()), std::string::npos) << opened.error;
    EXPECT_TRUE(log.Lines().empty());
  }
  // The name passes every rule for a file, so it is the reading that has to fail here.
  fs::create_directories(dir_ / "data/dir.zam");
  EXPECT_NE(OpenConfig("dir.zam").error, "");  // a directory cannot be read as a file
}

TEST_F(InTempDir, ApplySetsEveryKey) {
  logging::Capture log;
  // Keys are given in upper case. The booleans go through the spellings T, 1, TRUE, True, t and
  // true, and a duration of "0" needs no unit; none of these may be logged.
  internal::Apply({
      {"SERVER.HOST", "0.0.0.0"},    {"SERVER.PORT", "5000"},       {"SERVER.GREETING", "[GREEN]Hi"},
      {"SERVER.IDLETIMEOUT", "30s"}, {"SERVER.MAXPLAYERS", "2"},    {"STATS.RATE", "0"},
      {"STATS.GC", "true"},          {"INVENTORY.COMPACT", "8"},    {"INVENTORY.CROWDSIZE", "3"},
      {"LOGIN.ACCOUNTLENGTH", "4"},  {"LOGIN.PASSWORDLENGTH", "5"}, {"LOGIN.SALTLENGTH", "6"},
      {"LOGIN.THROTTLE", "true"},    {"LOGIN.HASH", "argon2id"},    {"DEBUG.LONGLOG", "T"},
      {"DEBUG.PANIC", "1"},          {"DEBUG.ALLOWDUMP", "TRUE"},   {"DEBUG.ALLOWDEBUG", "True"},
      {"DEBUG.EVENTS", "t"},         {"DEBUG.THINGS", "true"},      {"SERVER.MAXPERADDRESS", "8"},
      {"LOGIN.TIMEOUT", "2m"},
  });
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(Server.Host, "0.0.0.0");
  EXPECT_EQ(Server.Port, "5000");
  // The colour name in brackets has already become its escape sequence when the greeting is
  // stored.
  EXPECT_EQ(Server.Greeting, "\033[32mHi");
  EXPECT_EQ(Server.IdleTimeout, std::chrono::seconds(30));
  EXPECT_EQ(Server.MaxPlayers, 2);
  EXPECT_EQ(Stats.Rate, logging::Duration(0));
  EXPECT_TRUE(Stats.GC);
  EXPECT_EQ(Inventory.Compact, 8);
  EXPECT_EQ(Inventory.CrowdSize, 3);
  EXPECT_EQ(Login.AccountLength, 4);
  EXPECT_EQ(Login.PasswordLength, 5);
  EXPECT_EQ(Login.SaltLength, 6);
  EXPECT_TRUE(Login.Throttle);
  EXPECT_EQ(Login.Hash, PasswordHash::argon2id);
  EXPECT_EQ(Server.MaxPerAddress, 8);
  EXPECT_EQ(Login.Timeout, std::chrono::minutes(2));
  EXPECT_TRUE(Debug.LongLog && Debug.Panic && Debug.AllowDump && Debug.AllowDebug && Debug.Events && Debug.Things);
}

TEST_F(InTempDir, WebAndTLSSettings) {
  // A fresh record is used for the defaults, so the check does not depend on what the global Web
  // holds.
  const WebSettings webDefaults;
  EXPECT_EQ(webDefaults.Port, "0");  // no web listener unless asked for
  EXPECT_TRUE(webDefaults.Origins.empty() && webDefaults.MetricsFrom.empty() && webDefaults.Proxies.empty());
  logging::Capture log;
  internal::Apply({
      {"WEB.HOST", ""},
      {"WEB.PORT", "4080"},
      {"WEB.ORIGINS", " https://play.example.org\n  http://[::1]:4080 null "},
      {"WEB.METRICSFROM", "10.0.0.0/8 ::1"},
      {"WEB.PROXIES", "127.0.0.1"},
      {"TLS.CERTIFICATE", " tls/cert.pem "},
      {"TLS.KEY", "/etc/hearth/key.pem"},
      {"TLS.PORT", "4443"},
  });
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(Web.Host, "");
  EXPECT_EQ(Web.Port, "4080");
  // Separated by white space, so the colons of URLs and IPv6 addresses survive.
  EXPECT_EQ(Web.Origins, (std::vector<std::string>{"https://play.example.org", "http://[::1]:4080", "null"}));
  EXPECT_EQ(Web.MetricsFrom, (std::vector<std::string>{"10.0.0.0/8", "::1"}));
  EXPECT_EQ(Web.Proxies, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(TLS.Certificate, "tls/cert.pem");
  EXPECT_EQ(TLS.Key, "/etc/hearth/key.pem");
  EXPECT_EQ(TLS.Port, "4443");
}

TEST_F(InTempDir, ApplyLogsUnknownKeysAndUsesDecoderFallbacks) {
  logging::Capture log;
  // Two settings give three lines: one for the unknown key, and two for "ten", from the decoder
  // and then from the setting. They are compared as a set, so the order in which the keys are
  // visited does not matter.
  internal::Apply({{"SERVER.COLOUR", "blue"}, {"LOGIN.ACCOUNTLENGTH", "ten"}});
  const auto lines = log.Lines();
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{
                "Unknown setting SERVER.COLOUR: blue", "Integer field has invalid value \"ten\", using default: 0",
                "Invalid setting LOGIN.ACCOUNTLENGTH: \"ten\" cannot be read as an integer, using 0"}));
  EXPECT_EQ(Login.AccountLength, 0);  // the decoder's fallback, not the built-in default
  EXPECT_EQ(Server.Port, "4001");
}

TEST_F(InTempDir, NegativeSizesFallBackToTheirDefaults) {
  logging::Capture log;
  // These numbers can be read but lie below the bound, so each gives one line, not two, and the
  // built-in default is used: 1024, 32, 0 and no time-out.
  internal::Apply({{"SERVER.MAXPLAYERS", "-1"},
                   {"LOGIN.SALTLENGTH", "-5"},
                   {"SERVER.MAXPERADDRESS", "-2"},
                   {"LOGIN.TIMEOUT", "-1m"}});
  EXPECT_EQ(Server.MaxPlayers, 1024);
  EXPECT_EQ(Login.SaltLength, 32);
  EXPECT_EQ(Server.MaxPerAddress, 0);
  EXPECT_EQ(Login.Timeout, logging::Duration(0));
  EXPECT_EQ(log.Lines().size(), 4u);
}

// The decoder's own line, then one that names the setting. The decoder's
// fallback stands unless the setting's bound refuses it too.
TEST_F(InTempDir, UnreadableValuesNameTheSetting) {
  struct Case {
    std::string key, value;
    std::vector<std::string> lines;
  };
  // The number of twenty nines is held to the largest 64-bit integer, which MAXPLAYERS accepts.
  // The time-out's fallback of 0s breaks its own bound, so there the line ends in the default of
  // ten minutes instead.
  const Case cases[] = {
      {"STATS.RATE",
       "10",
       {"Duration field has invalid value \"10\", using default: 0s",
        "Invalid setting STATS.RATE: \"10\" cannot be read as a duration, using 0s"}},
      {"STATS.GC",
       "yes",
       {"Boolean field has invalid value \"yes\", using default: false",
        "Invalid setting STATS.GC: \"yes\" cannot be read as a boolean, using false"}},
      {"SERVER.MAXPLAYERS",
       "99999999999999999999",
       {"Integer field has invalid value \"99999999999999999999\", using default: 9223372036854775807",
        "Invalid setting SERVER.MAXPLAYERS: \"99999999999999999999\" cannot be read as an integer, using "
        "9223372036854775807"}},
      {"SERVER.IDLETIMEOUT",
       "10",
       {"Duration field has invalid value \"10\", using default: 0s",
        "Invalid setting SERVER.IDLETIMEOUT: \"10\" cannot be read as a duration, using default: 10m0s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    logging::Capture log;
    internal::Apply({{c.key, c.value}});
    EXPECT_EQ(log.Lines(), c.lines);
  }
  // Each case sets a different key, so after the loop all four results can still be read from the
  // globals.
  EXPECT_EQ(Stats.Rate, logging::Duration(0));
  EXPECT_FALSE(Stats.GC);
  EXPECT_EQ(Server.MaxPlayers, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(Server.IdleTimeout, std::chrono::minutes(10));
}

// A time-out of zero or less would close every connection at once.
TEST_F(InTempDir, IdleTimeoutMustBeAboveZero) {
  struct Case {
    std::string value;
    logging::Duration want;
    std::string line;  // empty: none
  };
  // The bound is strict: 0 is refused and a single nanosecond is taken. The log shows the value as
  // it was read and not as it was typed, so "0" appears as 0s and -5m as -5m0s.
  const Case cases[] = {
      {"0s", std::chrono::minutes(10),
       "Invalid setting SERVER.IDLETIMEOUT: 0s must be above zero, using default: 10m0s"},
      {"0", std::chrono::minutes(10),
       "Invalid setting SERVER.IDLETIMEOUT: 0s must be above zero, using default: 10m0s"},
      {"-5m", std::chrono::minutes(10),
       "Invalid setting SERVER.IDLETIMEOUT: -5m0s must be above zero, using default: 10m0s"},
      {"1ns", logging::Duration(1), ""},
      {"90s", std::chrono::seconds(90), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // One hour is none of the wanted values, so a pass proves that Apply wrote the setting.
    Server.IdleTimeout = std::chrono::hours(1);
    logging::Capture log;
    internal::Apply({{"SERVER.IDLETIMEOUT", c.value}});
    EXPECT_EQ(Server.IdleTimeout, c.want);
    EXPECT_EQ(log.Lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  }
}

// Each setting is described where an operator looks: the guide, and the shipped
// configuration file, which must itself read without a complaint.
TEST(Settings, EveryKeyIsDocumentedAndTheShippedFileReadsCleanly) {
  // A file that cannot be opened gives an empty string, which the assertions below turn into a
  // clear failure before any key is searched for.
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string guide = read(HEARTH_SOURCE_DIR "/docs/operators-guide.md");
  const std::string shipped = read(HEARTH_SOURCE_DIR "/data/config.zam");
  ASSERT_FALSE(guide.empty());
  ASSERT_FALSE(shipped.empty());
  ASSERT_FALSE(internal::Settings().empty());
  // The search is for the exact spelling of the key, capitals included, so adding a setting means
  // naming it the same way in the guide and in the shipped file.
  for (const auto& s : internal::Settings()) {
    SCOPED_TRACE(s.key);
    EXPECT_FALSE(s.description.empty());
    EXPECT_NE(guide.find(s.key), std::string::npos) << "not in docs/operators-guide.md";
    EXPECT_NE(shipped.find(s.key), std::string::npos) << "not in data/config.zam";
  }

  const support::ScopedConfig restore;
  logging::Capture log;
  const auto jar = recordjar::Read(shipped, "server.greeting");
  // front() on an empty jar is undefined, so the test has to stop here if nothing was read.
  ASSERT_FALSE(jar.empty());
  internal::Apply(jar.front());
  // Unknown keys and unreadable values are logged, so an empty log means that the shipped file
  // holds neither.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{});
  EXPECT_NE(Server.Greeting.find("Welcome to"), std::string::npos);
}

TEST(Settings, KeyOfABooleanSetting) {
  // The lookup goes by the variable itself and not by its value: a local that is true finds
  // nothing, though settings may be true as well.
  EXPECT_EQ(KeyOf(Debug.AllowDump), "Debug.AllowDump");
  EXPECT_EQ(KeyOf(Telnet.Negotiate), "Telnet.Negotiate");
  EXPECT_EQ(KeyOf(Server.SetPermissions), "");  // derived at start-up, no setting
  const bool local = true;
  EXPECT_EQ(KeyOf(local), "");
}

TEST(Settings, ScopedConfigPutsEveryRecordBack) {
  {
    // The inner block ends the guard's life, so the checks after it see the restored records. They
    // compare with the built-in defaults and therefore also need earlier tests to have cleaned up.
    const support::ScopedConfig restore;
    logging::Capture log;
    internal::Apply({{"SERVER.GREETING", "[RED]Hi"},
                     {"WEB.ORIGINS", "null"},
                     {"TLS.KEY", "k.pem"},
                     {"TELNET.NEGOTIATE", "true"},
                     {"LOGIN.HASH", "argon2id"}});
    Server.DataDir = "/elsewhere";
    // Without this the later check for false would pass even if Apply had done nothing.
    ASSERT_TRUE(Telnet.Negotiate);
  }
  EXPECT_EQ(Server.Greeting, "");
  EXPECT_TRUE(Web.Origins.empty());
  EXPECT_EQ(TLS.Key, "");
  EXPECT_FALSE(Telnet.Negotiate);
  EXPECT_EQ(Login.Hash, PasswordHash::sha512);
  EXPECT_EQ(Server.DataDir, ".");
}

TEST_F(InTempDir, UnfinishedConnectionLimits) {
  const ServerSettings defaults;
  EXPECT_EQ(defaults.MaxPendingPerAddress, 64);
  EXPECT_EQ(defaults.MaxPending, 0);  // a share of the open-file limit
  logging::Capture log;
  internal::Apply({{"SERVER.MAXPENDINGPERADDRESS", "8"}, {"SERVER.MAXPENDING", "500"}});
  EXPECT_EQ(Server.MaxPendingPerAddress, 8);
  EXPECT_EQ(Server.MaxPending, 500);
  // Refused values go back to the defaults and not to the 8 and 500 set just before. The two log
  // lines both come from this call, as the first one logs nothing.
  internal::Apply({{"SERVER.MAXPENDINGPERADDRESS", "-1"}, {"SERVER.MAXPENDING", "-1"}});
  EXPECT_EQ(Server.MaxPendingPerAddress, 64);
  EXPECT_EQ(Server.MaxPending, 0);
  EXPECT_EQ(log.Lines().size(), 2u);
}

TEST_F(InTempDir, PasswordHashKinds) {
  struct Case {
    std::string_view value;
    PasswordHash want;
    bool logged;
  };
  const Case cases[] = {{"argon2id", PasswordHash::argon2id, false},
                        {"ARGON2ID", PasswordHash::argon2id, false},
                        {"sha512", PasswordHash::sha512, false},
                        {"bcrypt", PasswordHash::sha512, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    logging::Capture log;
    // Starting from argon2id shows that an unknown name moves the setting to sha512 and does not
    // simply leave it as it was.
    Login.Hash = PasswordHash::argon2id;
    internal::Apply({{"LOGIN.HASH", std::string(c.value)}});
    EXPECT_EQ(Login.Hash, c.want);
    EXPECT_EQ(log.Lines(), c.logged ? std::vector<std::string>{"Invalid setting LOGIN.HASH: \"bcrypt\" is not sha512 "
                                                               "or argon2id, using sha512"}
                                    : std::vector<std::string>{});
  }
}

// A mode that cannot be read keeps HTTPS alone rather than open plain HTTP.
TEST_F(InTempDir, WebTlsModes) {
  EXPECT_EQ(WebSettings{}.TLS, WebTls::kOnly);
  struct Case {
    std::string_view value;
    WebTls want;
    bool logged;
  };
  const Case cases[] = {{"auto", WebTls::kAuto, false},
                        {" OFF ", WebTls::kOff, false},
                        {"only", WebTls::kOnly, false},
                        {"yes", WebTls::kOnly, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    logging::Capture log;
    // Starting from off makes the last case tell: "yes" has to change the mode to only. The value
    // " OFF " shows that case and outer spaces are ignored.
    Web.TLS = WebTls::kOff;
    internal::Apply({{"WEB.TLS", std::string(c.value)}});
    EXPECT_EQ(Web.TLS, c.want);
    EXPECT_EQ(log.Lines(), c.logged ? std::vector<std::string>{"Invalid setting WEB.TLS: \"yes\" is not only, auto or "
                                                               "off, using only"}
                                    : std::vector<std::string>{});
  }
}

TEST_F(InTempDir, FilesystemCheck) {
  const auto ok = internal::FilesystemCheck(dir_.string());
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.error, "");
  // The check writes a probe file and must take it away again, or it would be left among the
  // game's data.
  EXPECT_FALSE(fs::exists(dir_ / "check.tmp"));

  // A probe left from before is replaced.
  touch("check.tmp");
  EXPECT_TRUE(internal::FilesystemCheck(dir_.string()).ok);
  EXPECT_FALSE(fs::exists(dir_ / "check.tmp"));

  const auto missing = internal::FilesystemCheck((dir_ / "nowhere").string());
  EXPECT_FALSE(missing.ok);
  // The error names the probe, so the message tells which path could not be written.
  EXPECT_NE(missing.error.find("check.tmp"), std::string::npos) << missing.error;
}

TEST(CommandLine, Scan) {
  using Action = internal::CommandLine::Action;
  struct Case {
    std::vector<const char*> argv;
    Action action;
    std::string argument;
    std::string messageStart;
  };
  // Options are read up to the first plain argument or "--", and after either one a word with a
  // hyphen is just another argument. Help ends the scan, so the x.zam after it is neither kept nor
  // counted as too many. The usage text shows the program's name without its directory, and
  // -version works with one hyphen or two.
  const Case cases[] = {
      {{"hearth"}, Action::kRun, "", ""},
      {{"hearth", "a.zam"}, Action::kRun, "a.zam", ""},
      {{"hearth", "-"}, Action::kRun, "-", ""},  // a lone hyphen is an argument
      {{"hearth", "--", "-x"}, Action::kRun, "-x", ""},
      {{"hearth", "-h"}, Action::kHelp, "", "Usage: hearth "},
      {{"/usr/bin/hearth", "--help", "x.zam"}, Action::kHelp, "", "Usage: hearth "},
      {{"hearth", "--version"}, Action::kVersion, "", ""},
      {{"hearth", "-version"}, Action::kVersion, "", ""},
      {{"hearth", "-v", "x.zam"}, Action::kMisuse, "", "option provided but not defined: -v\nUsage: hearth "},
      // A second argument is never silently dropped, an option after the first included.
      {{"hearth", "a.zam", "b.zam"}, Action::kMisuse, "", "too many arguments: b.zam\nUsage: hearth "},
      {{"hearth", "x.zam", "-v"}, Action::kMisuse, "", "too many arguments: -v\nUsage: hearth "},
      {{"hearth", "--", "a.zam", "b.zam"}, Action::kMisuse, "", "too many arguments: b.zam\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "(none)");
    const auto r = internal::ParseCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.argument, c.argument);
    // rfind from position 0 tests for a prefix, so the usage text can grow without breaking the
    // cases; an empty messageStart accepts any message.
    EXPECT_EQ(r.message.rfind(c.messageStart, 0), 0u) << r.message;
  }
}

TEST(Random, UniformAndThreadSafe) {
  SeedRandom(42);
  // A bound of 0 has no valid result, yet gives 0 and does not fail.
  EXPECT_EQ(RandomBelow(0), 0u);
  EXPECT_EQ(RandomBelow(1), 0u);
  std::vector<std::thread> threads;
  // Four threads add to the same counters, hence the atomics. They draw 4 x 4000 = 16000 numbers
  // over four values, about 4000 each.
  std::array<std::atomic<int>, 4> counts{};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 4000; ++i) counts[RandomBelow(4)]++;
    });
  }
  // The threads use counts by reference, so all must have finished before it is read or goes out
  // of scope.
  for (auto& th : threads) th.join();
  for (const auto& c : counts) EXPECT_GT(c.load(), 3000);  // 4000 expected; far from 0
}

}  // namespace
}  // namespace config
