// The server as a service manager and an operator meet it: the command line,
// signals, readiness, the warnings about a set-up that cannot be what was meant,
// and the built-in page.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "testing.hpp"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

// What a run of the binary that ends by itself printed, and how it ended.
struct Ended {
  int status = -1;
  std::string out, err;
};

// Runs build/hearth with args to its end, both output streams read apart.
Ended runToEnd(const std::vector<std::string>& args) {
  Ended run;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::string binary = std::string(HEARTH_BINARY_DIR) + "/hearth";
  std::vector<std::string> store{binary};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << binary << ": " << std::strerror(rc);
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }
  pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[] = {&run.out, &run.err};
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, static_cast<int>(std::chrono::milliseconds(kPatience).count())) <= 0) {
      ADD_FAILURE() << "the server did not end by itself";
      ::kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return run;
}

const std::regex kVersionLine(R"(Hearth (\d+\.\d+\.\d+)\n)");

TEST(CommandLine, HelpAndVersionAnswerOnTheStandardOutput) {
  for (const char* option : {"--help", "-h", "-help", "--h"}) {
    SCOPED_TRACE(option);
    const Ended r = runToEnd({option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: hearth [configuration file ending in .zam | data directory | NONE]\n", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
  }

  const Ended r = runToEnd({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::smatch first;
  const std::string firstLine = r.out.substr(0, r.out.find('\n') + 1);
  EXPECT_TRUE(std::regex_match(firstLine, first, kVersionLine)) << r.out;
  for (const char* part : {"Build: ", "Boost 1.", "OpenSSL 3", "utf8proc ", "Allocator: "}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
  }
}

TEST(CommandLine, MistakesPrintTheUsageOnTheErrorStreamAndExitTwo) {
  DataDir data;
  const std::string config = data.ConfigPath().string();
  struct Case {
    std::vector<std::string> args;
    std::string complaint;
  };
  const Case cases[] = {
      {{config, config}, "too many arguments: " + config + "\n"},
      {{"--", config, "NONE"}, "too many arguments: NONE\n"},
      {{config, "--help"}, "too many arguments: --help\n"},  // options come first
      {{"--versions"}, "option provided but not defined: --versions\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.complaint);
    const Ended r = runToEnd(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.complaint + "Usage: hearth [configuration file ending in .zam | data directory | NONE]\n");
  }
}

TEST(CommandLine, TheLogBeginsWithTheVersion) {
  const Ended version = runToEnd({"--version"});
  std::smatch m;
  const std::string firstLine = version.out.substr(0, version.out.find('\n') + 1);
  ASSERT_TRUE(std::regex_match(firstLine, m, kVersionLine)) << version.out;

  DataDir data;
  Server server({data.ConfigPath().string()});
  server.Port();
  const auto messages = server.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front().rfind("Hearth " + m[1].str() + " (", 0), 0u) << messages.front();
  EXPECT_NE(messages.front().find(" build) starting"), std::string::npos) << messages.front();
}

// No stray signal ends the server, not even while it is still starting; each is
// logged once, and the server serves on until SIGTERM.
TEST(Signals, HangUpAndUserSignalsAreLoggedAndTheServerServesOn) {
  DataDir data;
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine(" starting"));
  server.Signal(SIGHUP);  // before the world is loaded, perhaps: still harmless
  const std::uint16_t port = server.Port();
  for (const int s : {SIGHUP, SIGUSR1, SIGUSR2}) server.Signal(s);
  ASSERT_TRUE(server.WaitForLine("Received SIGUSR2: ignored"));
  EXPECT_TRUE(server.WaitForLine("Received SIGUSR1: ignored"));
  // SIGHUP reloads the zones, and a world of none at all is refused. Two that
  // come while none runs yet are served by one reload ("(SIGHUP, SIGHUP)").
  EXPECT_TRUE(server.WaitForLine("Reloading the zones (SIGHUP"));
  EXPECT_TRUE(server.WaitForLine("Reload refused: 1 error in the zone files; the world stays as it is"));

  Client c(port);
  EXPECT_FALSE(c.ReadUntil(kPrompt).empty());
  EXPECT_FALSE(server.Wait(0s));
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
}

// A datagram socket standing in for systemd's notification socket.
class NotifySocket {
 public:
  explicit NotifySocket(const fs::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ADD_FAILURE() << "bind " << path << ": " << std::strerror(errno);
    }
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
  }
  ~NotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fd_);
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  // The next message, or nothing on time-out.
  std::optional<std::string> Next() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) <= 0) return std::nullopt;
    char buf[1024];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

TEST(Readiness, AServiceManagerIsToldOnceEveryListenerAccepts) {
  if (runToEnd({"--version"}).out.find("Service readiness (sd_notify): yes") == std::string::npos) {
    GTEST_SKIP() << "built without libsystemd";
  }
  webtest::ReservedPort web;
  DataDir data("Web.Port: " + std::to_string(web.Port()) + "\n");
  NotifySocket manager(data.Path() / "notify");
  Server server({data.ConfigPath().string()});
  const auto ready = manager.Next();
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, "READY=1\nSTATUS=Accepting connections");
  // Told once both listeners are open (the log may reach us after the notice,
  // so wait for it), and each takes a connection.
  EXPECT_TRUE(server.WaitForLine("Accepting connections on: "));
  EXPECT_TRUE(server.WaitForLine("Accepting web connections on: "));
  EXPECT_EQ(webtest::Exchange(web.Port(), webtest::Get(web.Port(), "/")).status, 200);

  server.Signal(SIGTERM);
  const auto stopping = manager.Next();
  ASSERT_TRUE(stopping);
  EXPECT_EQ(*stopping, "STOPPING=1\nSTATUS=Shutting down");
  EXPECT_EQ(server.Wait(), 0);
}

TEST(Warnings, AConfigurationThatCannotBeOpenedSaysWhatIsUsedInstead) {
  TempDir cwd;
  const std::string here = fs::canonical(cwd.Path()).string();
  struct Case {
    std::vector<std::string> args;
    std::string asked;
  };
  const Case cases[] = {{{"nowhere/"}, "nowhere/"}, {{}, "the default, data/config.zam"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    Server server(c.args, cwd.Path());
    const auto line = server.WaitForLine("Warning: the configuration file asked for");
    ASSERT_TRUE(line);
    EXPECT_EQ(StripPrefix(*line), "Warning: the configuration file asked for (" + c.asked +
                                      ") cannot be used; running on the built-in defaults with the current directory " +
                                      here + " as the data directory (zones from " + here + "/zones, accounts in " +
                                      here + "/players)");
    // Then the empty world says so too.
    EXPECT_TRUE(server.WaitForLine("Warning: the zone folder zones cannot be read: "));
  }
}

TEST(Warnings, AWorldWithoutZoneFilesIsOnlyTheVoid) {
  DataDir data;
  Server server({data.ConfigPath().string()});
  server.Port();
  const std::string zones = (fs::canonical(data.Path()) / "zones").string();
  int warned = 0;
  for (const auto& m : server.Messages()) {
    if (m == "Warning: no zone file in " + zones + "; the world is only the void") ++warned;
  }
  EXPECT_EQ(warned, 1);
}

std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An operator's own data directory without www/ still has the play page; one
// with its own serves that instead, and the log says which.
TEST(BuiltInPage, ServedWhenTheDataDirectoryHasNoPage) {
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own ? "own page" : "no www folder");
    webtest::ReservedPort web;
    DataDir data("Web.Port: " + std::to_string(web.Port()) + "\n");
    if (own) data.Write("www/index.html", "<!doctype html><title>mine</title>");
    Server server({data.ConfigPath().string()});
    server.Port();
    const std::string said = own ? "Web page: the files of " + (fs::canonical(data.Path()) / "www").string()
                                 : "Web page: the built-in page (the data directory has no www folder)";
    EXPECT_TRUE(server.WaitForLine(said)) << said;
    // The page is chosen before the listener opens: ask once it accepts.
    ASSERT_TRUE(server.WaitForLine("Accepting web connections on: "));

    const auto page = webtest::Exchange(web.Port(), webtest::Get(web.Port(), "/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, own ? "<!doctype html><title>mine</title>"
                             : fileText(fs::path(HEARTH_SOURCE_DIR) / "data/www/index.html"));
    // The folder wins whole: the built-in files do not fill its gaps.
    EXPECT_EQ(webtest::Exchange(web.Port(), webtest::Get(web.Port(), "/app.js")).status, own ? 404 : 200);
  }
}

}  // namespace
}  // namespace e2e
