// The soak client: workers that connect again and again and treat the server the
// way careless and hostile clients do (resets while output is queued, thousands
// of commands in one write, readers that fall behind, hang-ups in the middle of a
// login or while a password is checked, blank lines at the login prompt, lines
// too long to take) beside players who simply play. scripts/soak runs it against
// a fresh server and afterwards checks that every slot was given back.
//
//   soak --port P [--host H] [--seconds S] [--workers N] [--seed N]
//        [--login-timeout S] [--only SCENARIO]
//
// --login-timeout S: the server's Login.Timeout; the loiterer expects to be
//   closed after it (0: the loiterer does not run).
// Prints one line per scenario: runs, and endings that should not have happened.
// Exit status 1 when one of those happened, 2 for bad arguments.
//
// Blocking sockets, one thread per worker, every wait bounded: the point is what
// the server does, not how fast the client is.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kPrompt = "\033[35m>";
constexpr std::string_view kMenu = "Select an option:";
constexpr std::string_view kBye = "Bye bye...";
constexpr std::string_view kIdle = "Idle connection terminated by server.";
constexpr std::string_view kTooMuch = "You type too much.";
constexpr std::string_view kPassword = "soak password";
// Patience for one answer. Generous: a sanitizer build under load is slow, and
// an Argon2id check waits its turn on the hashing pool.
constexpr auto kPatience = 60s;

struct Options {
  std::string host = "127.0.0.1";
  std::string port;
  double seconds = 600;
  int workers = 32;
  unsigned seed = 0;
  double loginTimeout = 0;
  std::string only;
};

// One TCP connection with a blocking socket and an input buffer.
class Conn {
 public:
  Conn(const Options& o, int receiveBuffer = 0) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(o.host.c_str(), o.port.c_str(), &hints, &found) != 0 || found == nullptr) return;
    fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A whole pipeline goes into the kernel in one send, whatever the server reads.
    const int big = 1 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (::connect(fd_, found->ai_addr, found->ai_addrlen) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    ::freeaddrinfo(found);
  }
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  bool Ok() const { return fd_ >= 0; }
  // The local end, as the server's log names the peer.
  std::string Addr() const {
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return "?";
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    ::getnameinfo(reinterpret_cast<sockaddr*>(&local), size, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + ":" + port;
  }
  bool Closed() const { return closed_; }

  bool Send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) <= 0) return false;
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return fd_ >= 0;
  }
  bool Line(std::string_view text) { return Send(std::string(text) + "\n"); }

  // Everything up to and including needle; nothing when the peer closes or the
  // time runs out first.
  std::optional<std::string> Until(std::string_view needle, Clock::duration patience = kPatience) {
    const auto deadline = Clock::now() + patience;
    std::size_t from = 0;
    for (;;) {
      const auto at = in_.find(needle, from);
      if (at != std::string::npos) {
        std::string out = in_.substr(0, at + needle.size());
        in_.erase(0, at + needle.size());
        return out;
      }
      from = in_.size() >= needle.size() ? in_.size() - needle.size() + 1 : 0;
      if (!fill(deadline)) return std::nullopt;
    }
  }
  // Reads until the peer closes; what arrived, or nothing on time-out.
  std::optional<std::string> ToClose(Clock::duration patience = kPatience) {
    const auto deadline = Clock::now() + patience;
    while (!closed_) {
      if (!fill(deadline) && !closed_) return std::nullopt;
    }
    return std::exchange(in_, {});
  }
  // At most n bytes, waiting up to patience for the first; false once closed.
  bool Some(std::size_t n, Clock::duration patience) {
    if (fd_ < 0 || closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(patience).count())) <= 0) {
      return true;
    }
    std::string buf(n, '\0');
    const ssize_t got = ::recv(fd_, buf.data(), n, 0);
    if (got <= 0) closed_ = true;
    return !closed_;
  }
  // Ends with a reset, dropping whatever is unread on either side.
  void Reset() {
    if (fd_ < 0) return;
    const linger now{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd_);
    fd_ = -1;
  }
  void Close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
  }

 private:
  bool fill(Clock::time_point deadline) {
    if (fd_ < 0 || closed_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[16384];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    in_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool closed_ = false;
  std::string in_;
};

// The local time as the server's log shows it: "2006/01/02 15:04:05".
std::string now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}

// Counts per scenario, shared by the workers.
struct Tally {
  std::atomic<long> runs{0};
  std::atomic<long> unexpected{0};
  std::atomic<long> accountBusy{0};  // the account was still held by an ending connection
};

enum class Scenario { kPlay, kPipeline, kReset, kSlow, kHangup, kLoiter, kOverlong, kCount };
constexpr const char* kNames[] = {"play", "pipeline", "reset", "slow", "hangup", "loiter", "overlong"};
// How often each runs, relative to the others.
constexpr int kWeights[] = {30, 15, 20, 10, 15, 4, 6};

struct Shared {
  Tally tally[static_cast<int>(Scenario::kCount)];
  std::mutex mu;
  std::vector<std::string> reasons;  // the first few unexpected endings; guarded by mu
  // Names the connection as the server's log does, and when, so that the
  // server's side of the ending can be looked up: over a long soak a port comes
  // back for many connections.
  void Note(Scenario s, const Conn& c, const std::string& why) {
    tally[static_cast<int>(s)].unexpected++;
    std::string where = " (not connected)";
    if (c.Ok()) {
      where = std::string(c.Closed() ? " (closed by the server, " : " (still open, ") + c.Addr() + " at " + now() + ")";
    }
    std::lock_guard lock(mu);
    if (reasons.size() < 20) reasons.push_back(std::string(kNames[static_cast<int>(s)]) + ": " + why + where);
  }
};

// A character name: letters only.
std::string letters(int n) {
  std::string s = "Soak";
  for (int i = 0; i < 4; ++i) {
    s += static_cast<char>('a' + n % 26);
    n /= 26;
  }
  return s;
}

class Worker {
 public:
  Worker(const Options& o, Shared& shared, int index) : o_(o), shared_(shared), index_(index), rng_(o.seed + index) {}

  void Run(Clock::time_point end) {
    std::vector<int> weights(std::begin(kWeights), std::end(kWeights));
    if (o_.loginTimeout <= 0) weights[static_cast<int>(Scenario::kLoiter)] = 0;
    if (!o_.only.empty()) {
      for (int s = 0; s < static_cast<int>(Scenario::kCount); ++s) weights[s] = o_.only == kNames[s] ? 1 : 0;
    }
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    while (Clock::now() < end) {
      const auto s = static_cast<Scenario>(pick(rng_));
      shared_.tally[static_cast<int>(s)].runs++;
      run(s);
    }
  }

 private:
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Each worker owns a few accounts; one still held by a connection that is
  // ending is skipped for the next.
  std::string account() { return "soak account " + std::to_string(index_) + "-" + std::to_string(next_++ % 4); }

  enum class Login { kIn, kBusy, kFailed };

  // Logs in to the next account, creating it on first use, and stops at the menu.
  Login logIn(Conn& c, Scenario s) {
    if (!c.Ok()) {
      shared_.Note(s, c, "cannot connect");
      return Login::kFailed;
    }
    if (!c.Until(kPrompt)) return fail(c, s, "no greeting");
    const std::string id = account();
    c.Line(id);
    if (!c.Until(kPrompt)) return fail(c, s, "no password prompt");
    c.Line(kPassword);
    const auto answer = c.Until(kPrompt);
    if (!answer) return fail(c, s, "no answer to the password");
    if (answer->find("already logged in") != std::string::npos) {
      shared_.tally[static_cast<int>(s)].accountBusy++;
      return Login::kBusy;
    }
    if (answer->find("Welcome back") != std::string::npos) return menu(c, s, *answer);
    // Not there yet: create it. The account prompt has been shown again.
    for (const std::string& line : {std::string(), id, std::string(kPassword), std::string(kPassword),
                                    letters(index_ * 4 + static_cast<int>(next_ % 4))}) {
      c.Line(line);
      if (!c.Until(kPrompt)) return fail(c, s, "account creation stalled");
    }
    c.Line("female");
    const auto welcome = c.Until(kPrompt);
    if (!welcome) return fail(c, s, "no welcome");
    if (welcome->find("not available") != std::string::npos) {
      // Created by an earlier connection whose login answer was lost; next time.
      return Login::kBusy;
    }
    return menu(c, s, *welcome);
  }
  Login menu(Conn& c, Scenario s, const std::string& sofar) {
    if (sofar.find(kMenu) != std::string::npos || c.Until(kMenu)) return Login::kIn;
    return fail(c, s, "no menu");
  }
  Login fail(const Conn& c, Scenario s, const std::string& why) {
    shared_.Note(s, c, why);
    return Login::kFailed;
  }

  // Into the world from the menu.
  bool enter(Conn& c, Scenario s) {
    c.Line("1");
    if (!c.Until(kPrompt)) {
      shared_.Note(s, c, "no answer to entering the game");
      return false;
    }
    return true;
  }

  // Out of the world, out of the menu, and the goodbye.
  void leave(Conn& c, Scenario s) {
    c.Line("quit");
    if (!c.Until(kMenu)) return shared_.Note(s, c, "quit did not reach the menu");
    c.Line("0");
    const auto rest = c.ToClose();
    if (!rest || rest->find(kBye) == std::string::npos) shared_.Note(s, c, "no goodbye");
  }

  // Gone without a goodbye: as a client that is killed (a reset) or one that
  // closes, at random.
  void drop(Conn& c) {
    if (below(2) == 0) {
      c.Reset();
    } else {
      c.Close();
    }
  }

  void run(Scenario s) {
    switch (s) {
      case Scenario::kPlay:
        return play();
      case Scenario::kPipeline:
        return pipeline();
      case Scenario::kReset:
        return reset();
      case Scenario::kSlow:
        return slow();
      case Scenario::kHangup:
        return hangup();
      case Scenario::kLoiter:
        return loiter();
      case Scenario::kOverlong:
        return overlong();
      case Scenario::kCount:
        break;
    }
  }

  void play() {
    Conn c(o_);
    if (logIn(c, Scenario::kPlay) != Login::kIn || !enter(c, Scenario::kPlay)) return;
    static constexpr std::string_view kCommands[] = {"look", "n", "s", "e", "w", "who", "say hello there", "exits"};
    const int n = 5 + below(20);
    for (int i = 0; i < n; ++i) {
      c.Line(kCommands[below(static_cast<int>(std::size(kCommands)))]);
      if (!c.Until(kPrompt)) return shared_.Note(Scenario::kPlay, c, "a command went unanswered");
    }
    leave(c, Scenario::kPlay);
  }

  // Many commands in one write, every one answered, in order: the mark comes last.
  // Getting what is not there names it in the answer, alone in a room or not.
  void pipeline() {
    Conn c(o_);
    if (logIn(c, Scenario::kPipeline) != Login::kIn || !enter(c, Scenario::kPipeline)) return;
    const int n = 100 + below(1900);
    const std::string mark = "MARK" + std::to_string(index_) + "X" + std::to_string(marks_++);
    std::string batch;
    for (int i = 0; i < n; ++i) batch += "look\n";
    batch += "get " + mark + "\n";
    if (!c.Send(batch)) return shared_.Note(Scenario::kPipeline, c, "the batch could not be sent");
    if (!c.Until(mark)) return shared_.Note(Scenario::kPipeline, c, "the batch's answers stopped");
    if (!c.Until(kPrompt)) return shared_.Note(Scenario::kPipeline, c, "no prompt after the batch");
    leave(c, Scenario::kPipeline);
  }

  // A reset while much output is queued.
  void reset() {
    Conn c(o_);
    if (logIn(c, Scenario::kReset) != Login::kIn || !enter(c, Scenario::kReset)) return;
    std::string batch;
    for (int i = 100 + below(900); i > 0; --i) batch += "look\n";
    c.Send(batch);
    c.Some(static_cast<std::size_t>(below(8192) + 1), std::chrono::milliseconds(below(50)));
    c.Reset();
  }

  // Reads a little now and then, far slower than the answers come; the server
  // may cut it off, which is its right. Bounded to a few seconds.
  void slow() {
    Conn c(o_, 4096);
    if (logIn(c, Scenario::kSlow) != Login::kIn || !enter(c, Scenario::kSlow)) return;
    std::string batch;
    for (int i = 300 + below(700); i > 0; --i) batch += "look\n";
    c.Send(batch);
    const auto until = Clock::now() + std::chrono::milliseconds(500 + below(2500));
    while (Clock::now() < until && c.Some(512, 20ms)) std::this_thread::sleep_for(20ms);
    drop(c);
  }

  // Gone at some point of the login: after the greeting, after the account ID,
  // just after the password (while it is checked), or during account creation.
  void hangup() {
    Conn c(o_);
    if (!c.Ok()) return shared_.Note(Scenario::kHangup, c, "cannot connect");
    const int where = below(5);
    if (where > 0 && !c.Until(kPrompt)) return shared_.Note(Scenario::kHangup, c, "no greeting");
    if (where >= 2) {
      c.Line(account());
      c.Until(kPrompt);
    }
    if (where == 3) c.Line(kPassword);  // and go while it is checked
    if (where == 4) {
      c.Line("");
      c.Until(kPrompt);
      c.Line("soak hang-up " + std::to_string(index_));
      c.Until(kPrompt);
      c.Line(kPassword);
    }
    drop(c);
  }

  // Blank lines at the login prompt, more often than any idle time-out: the
  // login deadline still ends it, with the idle texts.
  void loiter() {
    Conn c(o_);
    if (!c.Ok()) return shared_.Note(Scenario::kLoiter, c, "cannot connect");
    const auto bound = Clock::now() + std::chrono::duration<double>(o_.loginTimeout) + kPatience;
    while (!c.Closed() && Clock::now() < bound) {
      c.Line("");
      c.Until(kPrompt, 500ms);
    }
    const auto rest = c.ToClose(1s);
    if (!rest || rest->find(kIdle) == std::string::npos) {
      shared_.Note(Scenario::kLoiter, c, "not closed as idle after the login time-out");
    }
  }

  void overlong() {
    Conn c(o_);
    if (!c.Ok() || !c.Until(kPrompt)) return shared_.Note(Scenario::kOverlong, c, "no greeting");
    c.Send(std::string(static_cast<std::size_t>(600 + below(4000)), 'x') + "\n");
    if (!c.Until(kTooMuch)) return shared_.Note(Scenario::kOverlong, c, "not told the line was too long");
    c.Line("quit");
    const auto rest = c.ToClose();
    if (!rest || rest->find(kBye) == std::string::npos) shared_.Note(Scenario::kOverlong, c, "no goodbye");
  }

  const Options& o_;
  Shared& shared_;
  const int index_;
  std::mt19937 rng_;
  unsigned next_ = 0;   // the next of the worker's accounts
  unsigned marks_ = 0;  // pipelines so far
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--host") {
      o.host = v;
    } else if (a == "--port") {
      o.port = v;
    } else if (a == "--seconds") {
      o.seconds = std::atof(v);
    } else if (a == "--workers") {
      o.workers = std::atoi(v);
    } else if (a == "--seed") {
      o.seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    } else if (a == "--login-timeout") {
      o.loginTimeout = std::atof(v);
    } else if (a == "--only") {
      o.only = v;
    } else {
      return false;
    }
  }
  if (!o.only.empty() && std::find(std::begin(kNames), std::end(kNames), o.only) == std::end(kNames)) return false;
  return !o.port.empty() && o.workers > 0 && o.seconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: soak --port P [--host H] [--seconds S] [--workers N] [--seed N] [--login-timeout S]\n"
                 "            [--only play|pipeline|reset|slow|hangup|loiter|overlong]\n");
    return 2;
  }
  Shared shared;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  std::vector<std::thread> threads;
  for (int i = 0; i < o.workers; ++i) {
    threads.emplace_back([&o, &shared, i, end] { Worker(o, shared, i).Run(end); });
  }
  for (auto& t : threads) t.join();

  long unexpected = 0;
  for (int s = 0; s < static_cast<int>(Scenario::kCount); ++s) {
    const Tally& t = shared.tally[s];
    std::printf("%-9s runs %7ld  unexpected %4ld  account still held %4ld\n", kNames[s], t.runs.load(),
                t.unexpected.load(), t.accountBusy.load());
    unexpected += t.unexpected.load();
  }
  for (const auto& r : shared.reasons) std::printf("  %s\n", r.c_str());
  return unexpected == 0 ? 0 : 1;
}
