/*
 * Starts the server as a child process, gives it a temporary directory to work in and speaks to it
 * over loopback TCP. The child's standard error runs through a pipe to a reader thread, which cuts
 * it into lines under a mutex and wakes whoever waits for one. Clients collect received bytes in a
 * buffer of their own, from which the read calls cut their results. Waits carry a deadline, and
 * most failures are recorded in the running test instead of being thrown. The data directory has
 * to be complete before the server is constructed and must outlive it.
 */
#include "harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

extern char** environ;

namespace e2e {

// The affinity mask comes first because it reflects limits such as taskset. The fallback may
// report 0 when the count is unknown, so the result is raised to at least 1.
unsigned Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = fs::temp_directory_path() / ("hearth-e2e-" + std::to_string(rd()));
    // False means the name already exists, perhaps from a parallel run, and another number is
    // tried. Other errors throw, so the loop cannot spin on an unwritable directory.
    if (fs::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // With an error code, a failed removal is ignored; an exception leaving a destructor would end
  // the test process.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void TempDir::Write(const fs::path& relative, std::string_view content) const {
  const fs::path p = path_ / relative;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

DataDir::DataDir(std::string_view extraSettings, std::string_view greeting) {
  std::string config = "Server.Host: 127.0.0.1\nServer.Port: 0\nStats.Rate: 0s\n";
  config += extraSettings;
  // Settings passed without a final line feed would otherwise run into whatever is appended next.
  if (!config.empty() && config.back() != '\n') config += '\n';
  // A blank line parts the greeting from the settings, as free text follows the fields of a
  // record.
  if (!greeting.empty()) {
    config += "\n";
    config += greeting;
    config += "\n";
  }
  config += "%%\n";
  Write("config.zam", config);
  fs::create_directories(Path() / "players");
  fs::create_directories(Path() / "zones");
}

Server::Server(std::vector<std::string> args, fs::path cwd, std::optional<unsigned> maxOpenFiles) {
  int pipeFds[2];
  // Close-on-exec keeps the child from inheriting either original descriptor. The copy that
  // adddup2 makes on standard error does not carry the flag, so it alone survives into the server.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  const std::string server = std::string(HEARTH_BINARY_DIR) + "/hearth";
  std::string binary = server;
  std::vector<std::string> argvStore;
  if (maxOpenFiles) {
    // prlimit sets the limit on itself and then becomes the server: same process.
    binary = "/usr/bin/prlimit";
    const std::string n = std::to_string(*maxOpenFiles);
    argvStore = {binary, "--nofile=" + n + ":" + n, "--", server};
  } else {
    argvStore = {binary};
  }
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of argvStore, which must not change from here until the
  // spawn. The list has to end with a null pointer.
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The error number is the return value; errno is not used, hence strerror(rc) below.
  const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's write end is closed next. While a copy stayed open here, the reader would never
  // see end of file and joining it would hang.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << binary << ": " << std::strerror(rc);
    ::close(pipeFds[0]);
    pid_ = -1;
    return;
  }
  // The read end now belongs to the thread, which closes it when its loop ends.
  reader_ = std::thread([this, fd = pipeFds[0]] { readLoop(fd); });
}

Server::~Server() {
  // Once status_ is set the process has been reaped and its number may belong to another process,
  // so it must not be killed.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
  // After the join nothing else writes lines_, which is why the loops below read it without the
  // lock.
  if (reader_.joinable()) reader_.join();
  for (const auto& l : lines_) {
    if (l.find("ThreadSanitizer") != std::string::npos || l.find("AddressSanitizer") != std::string::npos ||
        l.find("LeakSanitizer") != std::string::npos || l.find("runtime error:") != std::string::npos) {
      ADD_FAILURE() << "the server reported a sanitizer finding:\n" << l;
      break;
    }
  }
  if (::testing::Test::HasFailure()) {
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    std::cerr << "--- server log ---\n" << all << "--- end of server log ---\n";
  }
}

void Server::readLoop(int fd) {
  std::string partial;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    partial.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    // Taken only after read() returns, so a silent server never keeps the waiting test off the
    // lock.
    std::lock_guard lock(mu_);
    while ((nl = partial.find('\n')) != std::string::npos) {
      lines_.push_back(partial.substr(0, nl));
      partial.erase(0, nl + 1);
    }
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mu_);
  // A last line without a line feed, as a crash may leave, is still kept.
  if (!partial.empty()) lines_.push_back(partial);
  eof_ = true;
  changed_.notify_all();
}

// Scans from the first line, so text logged before the call is found too. Lines are only ever
// appended, so seen stays valid while the wait releases the mutex, and no line is searched twice.
std::optional<std::string> Server::WaitForLine(std::string_view text, Clock::duration timeout) {
  std::unique_lock lock(mu_);
  std::size_t seen = 0;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    for (; seen < lines_.size(); ++seen) {
      if (lines_[seen].find(text) != std::string::npos) return lines_[seen];
    }
    // Checked only after all lines were scanned: a match in the final output wins over end of
    // file.
    if (eof_) return std::nullopt;
    // Lines that came in just as the time ran out get one more scan before giving up.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && seen == lines_.size()) {
      return std::nullopt;
    }
  }
}

std::uint16_t Server::Port() {
  if (port_) return *port_;
  const auto line = WaitForLine("Accepting connections on: ");
  if (!line) {
    ADD_FAILURE() << "the server did not start listening";
    return 0;
  }
  const auto colon = line->rfind(':');
  port_ = static_cast<std::uint16_t>(std::stoi(line->substr(colon + 1)));
  return *port_;
}

std::vector<std::string> Server::Lines() {
  std::lock_guard lock(mu_);
  return lines_;
}

std::vector<std::string> Server::Messages() {
  std::vector<std::string> out;
  for (const auto& l : Lines()) out.push_back(StripPrefix(l));
  return out;
}

void Server::Signal(int signal) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

std::optional<int> Server::Wait(Clock::duration timeout) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // Death by signal is reported the way a shell does it: SIGKILL, number 9, gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      // Joining here means that the log is complete, to its last line, once a status is returned.
      if (reader_.joinable()) reader_.join();
      return status_;
    }
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

// The address leaves the port at 0, so the kernel picks a free one at bind, and getsockname then
// tells which.
TakenPort::TakenPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 1) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    ADD_FAILURE() << "cannot take a port: " << std::strerror(errno);
    return;
  }
  port_ = ntohs(addr.sin_port);
}

TakenPort::~TakenPort() {
  if (fd_ >= 0) ::close(fd_);
}

std::string StripPrefix(std::string_view line) {
  // "YYYY/MM/DD HH:MM:SS " then, for the long form, ".uuuuuu file:line: ".
  if (line.size() < 20 || line[4] != '/' || line[13] != ':') return std::string(line);
  // Index 19 follows the seconds. In the long form the fraction fills 19 to 25 and a blank 26, so
  // the search for ": " starts at the file name, at 27. The colon before the line number has no
  // blank after it and does not match.
  if (line[19] == '.') {
    const auto sep = line.find(": ", 27);
    return sep == std::string_view::npos ? std::string(line) : std::string(line.substr(sep + 2));
  }
  return std::string(line.substr(20));
}

Client::Client(std::uint16_t port, const char* from, int receiveBuffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connecting, because the window scale is settled in the handshake.
  if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  if (from != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ADD_FAILURE() << "bind to " << from << ": " << std::strerror(errno);
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ADD_FAILURE() << "connect to port " << port << ": " << std::strerror(errno);
    ::close(fd_);
    // With -1 the object stays usable: sending does nothing and reads end at once.
    fd_ = -1;
  }
}

std::string Client::Addr() const {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return "?";
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(local.sin_port));
}

Client::~Client() {
  if (fd_ >= 0) ::close(fd_);
}

void Client::Send(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    // send() may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
    // turns writing to a closed connection into an error; SIGPIPE would kill the whole test
    // program.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "send: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Makes one attempt to add bytes to pending_. False means time-out, end of stream or error, and
// closed_ tells the callers which side of that it was. Less than a whole millisecond left counts
// as expired.
bool Client::fill(Clock::time_point deadline) {
  if (fd_ < 0 || closed_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  const int r = ::poll(&p, 1, static_cast<int>(left.count()));
  if (r <= 0) return false;
  char buf[4096];
  const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  pending_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::string Client::ReadUntil(std::string_view needle, Clock::duration timeout) {
  if (auto out = TryReadUntil(needle, timeout)) return *out;
  ADD_FAILURE() << (closed_ ? "connection closed" : "timed out") << " waiting for "
                << ::testing::PrintToString(std::string(needle)) << "; received " << ::testing::PrintToString(pending_);
  return std::exchange(pending_, {});
}

std::optional<std::string> Client::TryReadUntil(std::string_view needle, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto at = pending_.find(needle);
    if (at != std::string::npos) {
      // With "ab>cd" pending and ">" as needle, "ab>" is returned and "cd" waits for the next
      // read.
      std::string out = pending_.substr(0, at + needle.size());
      pending_.erase(0, at + needle.size());
      return out;
    }
    if (!fill(deadline)) return std::nullopt;
  }
}

std::string Client::ReadToClose(Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!closed_) {
    // fill() also returns false on the close being waited for; only a false without closed_ is a
    // failure.
    if (!fill(deadline) && !closed_) {
      ADD_FAILURE() << "timed out waiting for the server to close; received " << ::testing::PrintToString(pending_);
      break;
    }
  }
  return std::exchange(pending_, {});
}

std::string Client::ReadFor(Clock::duration period) {
  const auto deadline = Clock::now() + period;
  while (Clock::now() < deadline && fill(deadline)) {
  }
  return std::exchange(pending_, {});
}

std::string Client::ReadSome(Clock::duration timeout) {
  if (pending_.empty()) fill(Clock::now() + timeout);
  return std::exchange(pending_, {});
}

void Client::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // closed_ stays as it was, since it speaks of the peer's end. Bytes already in pending_ can
    // still be read.
    fd_ = -1;
  }
}

void Client::ShutdownSend() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// A stream that ended with the server's FIN waits in CLOSE_WAIT for this side's
// close; a reset, even one after the FIN, takes it to CLOSE at once.
bool Client::WasReset() const {
  tcp_info info{};
  socklen_t size = sizeof info;
  // After Close() or a failed connect there is no socket left to ask, and the answer is false.
  if (fd_ < 0 || ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
  return info.tcpi_state == TCP_CLOSE;
}

}  // namespace e2e
