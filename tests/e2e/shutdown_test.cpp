/*
 * Checks how the server process ends, and that losing its log does not end it. The first test
 * stops a server by signal with one player in the world and one still at the account prompt, then
 * compares their farewells, the exit status and the order of the log. The second starts the
 * program itself with posix_spawn, because it needs a standard error that nobody reads, and so
 * must also poll for and reap the child itself.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "texts.hpp"

// POSIX leaves it to the program to declare this variable; the spawned server is given the test's
// own environment.
extern char** environ;

namespace e2e {
namespace {

constexpr std::string_view kShutdown = "\033[31m\nThe server is shutting down.\n";

TEST(Shutdown, EitherSignalSaysGoodbyeToEveryPlayerAndExits) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    DataDir data;
    Server server({data.ConfigPath().string()});
    Client ann(server.Port());
    EnterWorld(ann, "Ann");
    Client newcomer(server.Port());
    newcomer.ReadUntil(kPrompt);

    server.Signal(sig);
    EXPECT_EQ(ann.ReadToClose(), Wire(kShutdown) + Wire("\033[32mYou leave this world behind.\n") + Goodbye());
    EXPECT_EQ(newcomer.ReadToClose(), Wire(kShutdown) + Goodbye());
    EXPECT_EQ(server.Wait(), 0);
    const auto log = server.Messages();
    int shuttingDown = -1, closed = 0;
    // Walks the log forwards, so a connection error that comes before "Shutting down" finds the
    // index still at -1 and fails.
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i] == "Shutting down") shuttingDown = static_cast<int>(i);
      if (log[i].rfind("Connection error: server shutting down, ", 0) == 0) {
        EXPECT_GE(shuttingDown, 0) << log[i];
      }
      if (log[i].rfind("Connection closed: ", 0) == 0) ++closed;
    }
    EXPECT_GE(shuttingDown, 0);
    EXPECT_EQ(closed, 2);
  }
}

TEST(Shutdown, ALogIntoAClosedPipeDoesNotEndTheServer) {
  DataDir data;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child, apart from the copy that dup2 makes as
  // its standard error. Once the read end is closed here no reader is left, and writes to the log
  // fail.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);  // nobody reads the log
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string binary = std::string(HEARTH_BINARY_DIR) + "/hearth";
  std::string config = data.ConfigPath().string();
  std::vector<char*> argv{binary.data(), config.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);

  // Start-up writes a dozen log lines; a server that died of them would be gone
  // long before this. SIGTERM then ends it the normal way.
  int status = 0;
  pid_t done = 0;
  // waitpid with WNOHANG returns 0 while the child runs, so in the passing case this loop lasts
  // the full two seconds.
  for (const auto deadline = Clock::now() + 2s; Clock::now() < deadline && done == 0;) {
    done = ::waitpid(pid, &status, WNOHANG);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(done, 0) << "the server ended, status " << status;
  // A child that has already been reaped must not be signalled, as its pid may belong to another
  // process by then.
  if (done == 0) {
    ::kill(pid, SIGTERM);
    for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline && done == 0;) {
      done = ::waitpid(pid, &status, WNOHANG);
      std::this_thread::sleep_for(20ms);
    }
    // Kills and reaps a server that ignored SIGTERM, so that it does not outlive the test.
    if (done == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the server did not stop on SIGTERM";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }
}

}  // namespace
}  // namespace e2e
