// The load generator: N players log in (creating their accounts when needed),
// enter the world and cycle through commands, closed loop (each sends its next
// command when the answer to the previous one has come) or open loop (each at a
// fixed rate). Prints commands per second, latency percentiles and, given the
// server's process id, its CPU time, context switches and memory per command.
//
// Plain epoll on one thread per processor it may use, no library: the clients'
// own cost per command is the floor under every figure, and has to stay small.
//
//   loadgen --port P [--host H] [--clients N] [--seconds S] [--rate R]
//           [--timeout S] [--login-timeout S] [--threads T] [--prefix P]
//           [--server-pid PID] [--raw] [--websocket] [--label TEXT] [--spread N]
//           [--sources N] [--login-window N] [--idle S] [--no-who] [--during COMMAND]
//
// --rate R: open loop, R commands per second per client; latency counts from
//   the time a command was due, so a server that falls behind shows it.
// --raw: no login, every line is a command (for the echo server).
// --during COMMAND: a shell command started when the measurement starts (a
//   script that reloads the server's zones, say); waited for at the end.
// --spread N: before it is measured each client walks N random steps from where
// it entered, so that the players spread over the world rather than crowd the
// start (where every command meets the same few locks).
// --websocket: the port is the web listener's; each client upgrades GET /ws and
//   then sends each line as one masked text message and reads the server's
//   messages (unfragmented, as the server sends them) as its stream of text.
// --sources N: the connections are spread over N source addresses, 127.0.0.2,
//   127.0.0.3 and on (the host must be a loopback address), each picking its
//   port at connect, so that more than one address's ephemeral ports (about
//   28,000) can be open at once. 0 (the default): one address per 20,000
//   clients beyond the first 20,000, none below that.
// --login-window N: at most N clients between their connect and their entry
//   into the world at once (1,000 by default), so that a hundred thousand
//   clients log in as fast as the server takes them rather than overflow its
//   accept backlog and time out.
// --idle S: once every client is in the world, they all sit idle for S seconds
//   before playing; the server's memory is sampled before the first connect
//   and at the end of that wait, and printed per connection.
// --no-who: the cycle leaves out WHO, whose answer grows with the number of
//   players (a hundred thousand names).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kPrompt = "\033[35m>";

struct Options {
  std::string host = "127.0.0.1";
  std::string port;
  int clients = 200;
  double seconds = 20;
  double rate = 0;  // per client; 0 is closed loop
  double timeout = 5;
  double loginTimeout = 120;
  int threads = 0;
  std::string prefix = "load";
  long serverPid = 0;
  bool raw = false;
  bool webSocket = false;
  std::string label;
  std::string during;  // run by the shell while measuring
  int spread = 0;
  int sources = 0;
  int loginWindow = 1000;
  double idle = 0;
  bool noWho = false;
};

// One command and two texts of which only its own answer contains one, so that
// output caused by the other players is not taken for the answer.
struct Step {
  std::string_view line;
  std::string_view answer;
  std::string_view otherAnswer;
};

// A look or a successful move shows the exits in cyan; a refused move is red
// whatever refused it (no exit, a closed door).
constexpr std::string_view kExits = "\033[36m";
constexpr std::string_view kRefused = "\033[31m";
constexpr Step kCycle[] = {
    {"look", kExits, kExits},
    {"n", kExits, kRefused},
    {"look", kExits, kExits},
    {"s", kExits, kRefused},
    {"say hello there", "You say: ", "Talking to yourself"},
    {"e", kExits, kRefused},
    {"w", kExits, kRefused},
    {"who", "other player", "all alone"},
    {"look", kExits, kExits},
};

std::string letters(int n) {
  std::string s = "Lg";
  for (int i = 0; i < 5; ++i) {
    s += static_cast<char>('a' + n % 26);
    n /= 26;
  }
  return s;
}

// Shared between the threads and the main thread.
struct Shared {
  sockaddr_storage server{};  // resolved once: a hundred thousand look-ups would be measured too
  socklen_t serverLength = 0;
  std::atomic<int> loggingIn{0};  // connected or connecting, not yet in the world
  std::atomic<bool> play{false};  // clients in the world may send commands
  std::atomic<int> ready{0};
  std::atomic<int> failed{0};
  std::atomic<bool> measuring{false};
  std::atomic<bool> stop{false};
  std::atomic<long> timeouts{0};
  std::atomic<long> commands{0};
  std::mutex mu;
  std::vector<std::uint64_t> latenciesNs;  // guarded by mu; filled at the end
  std::vector<std::string> failures;       // guarded by mu; the first few reasons
};

class Worker;

// One player's connection and where it stands in its dialogue.
struct Conn {
  enum class Phase { kNotStarted, kConnecting, kLogin, kEntering, kSpreading, kPlaying, kDead };

  int fd = -1;
  int index = 0;
  Phase at = Phase::kNotStarted;
  bool upgrading = false;  // the WebSocket handshake's answer has not come yet
  std::string frames;      // WebSocket bytes not yet taken apart into messages
  std::uint64_t maskState = 0;
  int loginStep = 0;
  int stepsLeft = 0;       // of the walk that spreads the players
  std::uint64_t walk = 0;  // the walk's random state
  std::string in;
  std::size_t scanned = 0;  // bytes of in known to hold no prompt
  std::string out;
  std::size_t step = 0;
  bool waiting = false;          // a command is out and unanswered
  bool measured = false;         // it went out while measuring
  Clock::time_point due;         // when the outstanding command was due (sent)
  Clock::time_point deadline;    // the time-out of the current wait
  Clock::time_point nextSend{};  // open loop: when the next command is due
  Clock::duration phase{};       // open loop: its offset within the period
};

class Worker {
 public:
  Worker(const Options& o, Shared& s, std::vector<int> indices) : o_(o), s_(s), indices_(std::move(indices)) {
    for (const Step& step : kCycle) {
      if (!(o_.noWho && step.line == "who")) cycle_.push_back(step);
    }
  }

  void Run() {
    ep_ = ::epoll_create1(EPOLL_CLOEXEC);
    conns_.resize(indices_.size());
    std::mt19937_64 rng(static_cast<std::uint64_t>(indices_.empty() ? 0 : indices_[0]) * 7919 + 17);
    for (std::size_t i = 0; i < indices_.size(); ++i) {
      Conn& c = conns_[i];
      c.index = indices_[i];
      c.step = static_cast<std::size_t>(c.index) % cycle_.size();
      if (o_.rate > 0) {
        // Spread the clients over one period so that their commands do not come in bursts.
        std::uniform_real_distribution<double> phase(0, 1.0 / o_.rate);
        c.phase = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(phase(rng)));
      }
    }
    startMore();
    epoll_event events[256];
    auto nextTick = Clock::now();
    while (!s_.stop.load(std::memory_order_relaxed)) {
      const int n = ::epoll_wait(ep_, events, 256, waitMs(nextTick));
      for (int k = 0; k < n; ++k) {
        Conn& c = conns_[events[k].data.u64];
        if (c.at == Conn::Phase::kDead) continue;
        if (c.at == Conn::Phase::kConnecting) {
          connected(c);
          continue;
        }
        if (events[k].events & EPOLLOUT) flush(c);
        if (events[k].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readable(c);
      }
      if (!playing_ && s_.play.load(std::memory_order_relaxed)) beginPlaying();
      sendDue();
      // Time-outs are seconds long: a scan of every client ten times a second
      // finds them, and costs nothing beside a hundred thousand wake-ups.
      if (const auto now = Clock::now(); now >= nextTick) {
        tick(now);
        nextTick = now + 100ms;
      }
      startMore();
    }
    for (auto& c : conns_) {
      if (c.fd >= 0) ::close(c.fd);
    }
    ::close(ep_);
    std::lock_guard lock(s_.mu);
    s_.latenciesNs.insert(s_.latenciesNs.end(), latencies_.begin(), latencies_.end());
  }

 private:
  void fail(Conn& c, const std::string& why) {
    if (c.at == Conn::Phase::kDead) return;
    const bool wasReady = c.at == Conn::Phase::kPlaying;
    if (!wasReady) s_.loggingIn--;
    c.at = Conn::Phase::kDead;
    if (c.fd >= 0) {
      ::close(c.fd);
      c.fd = -1;
    }
    s_.failed++;
    if (wasReady) s_.ready--;
    std::lock_guard lock(s_.mu);
    if (s_.failures.size() < 5) s_.failures.push_back("client " + std::to_string(c.index) + ": " + why);
  }

  // Opens connections while fewer than the login window are on their way in.
  void startMore() {
    while (nextStart_ < conns_.size()) {
      if (s_.loggingIn.fetch_add(1) >= o_.loginWindow) {
        s_.loggingIn--;
        return;
      }
      start(conns_[nextStart_], nextStart_);
      ++nextStart_;
    }
  }

  void start(Conn& c, std::size_t slot) {
    c.at = Conn::Phase::kConnecting;
    c.fd = ::socket(s_.server.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
      fail(c, std::string("socket: ") + std::strerror(errno));
      return;
    }
    const int one = 1;
    ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (o_.sources > 0) {
      // The port is left to connect, which needs only the whole address pair
      // to be unique: each source address has a range of its own.
      ::setsockopt(c.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
      sockaddr_in source{};
      source.sin_family = AF_INET;
      source.sin_addr.s_addr = htonl(0x7F000002u + static_cast<std::uint32_t>(c.index % o_.sources));
      if (::bind(c.fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
        fail(c, std::string("bind to a source address: ") + std::strerror(errno));
        return;
      }
    }
    const int rc = ::connect(c.fd, reinterpret_cast<const sockaddr*>(&s_.server), s_.serverLength);
    if (rc != 0 && errno != EINPROGRESS) {
      fail(c, std::string("connect: ") + std::strerror(errno));
      return;
    }
    c.deadline = Clock::now() + seconds(o_.loginTimeout);
    epoll_event ev{};
    ev.events = EPOLLOUT;
    ev.data.u64 = slot;
    ::epoll_ctl(ep_, EPOLL_CTL_ADD, c.fd, &ev);
  }

  void connected(Conn& c) {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      fail(c, std::string("connect: ") + std::strerror(err));
      return;
    }
    arm(c, false);
    if (o_.webSocket) {
      c.upgrading = true;
      c.maskState = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(c.index + 1) * 0xBF58476D1CE4E5B9ull;
      c.out =
          "GET /ws HTTP/1.1\r\nHost: " + o_.host + ":" + o_.port +
          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: terminal.mudstandards.org\r\n\r\n";
      flush(c);
      if (c.at == Conn::Phase::kDead) return;
    }
    if (o_.raw) {
      ready(c);
    } else {
      c.at = Conn::Phase::kLogin;
    }
  }

  void arm(Conn& c, bool wantOut) {
    epoll_event ev{};
    ev.events = EPOLLIN | (wantOut ? EPOLLOUT : 0u);
    ev.data.u64 = static_cast<std::uint64_t>(&c - conns_.data());
    ::epoll_ctl(ep_, EPOLL_CTL_MOD, c.fd, &ev);
  }

  void send(Conn& c, std::string_view line) {
    const bool queued = !c.out.empty();
    if (o_.webSocket) {
      appendFrame(c, 0x1, line);  // a message is a line: no line feed
    } else {
      c.out.append(line);
      c.out.push_back('\n');
    }
    if (!queued) flush(c);
  }

  // One masked frame from client to server (RFC 6455, section 5.2), whole.
  static void appendFrame(Conn& c, unsigned char opcode, std::string_view payload) {
    c.out.push_back(static_cast<char>(0x80 | opcode));
    if (payload.size() < 126) {
      c.out.push_back(static_cast<char>(0x80 | payload.size()));
    } else {
      c.out.push_back(static_cast<char>(0x80 | 126));
      c.out.push_back(static_cast<char>(payload.size() >> 8));
      c.out.push_back(static_cast<char>(payload.size() & 0xFF));
    }
    // The mask keeps a browser's bytes from steering a proxy; any unpredictable
    // key will do here, and xorshift costs nothing beside the measurement.
    c.maskState ^= c.maskState << 13;
    c.maskState ^= c.maskState >> 7;
    c.maskState ^= c.maskState << 17;
    unsigned char key[4];
    for (int i = 0; i < 4; ++i) key[i] = static_cast<unsigned char>(c.maskState >> (8 * i));
    c.out.append(reinterpret_cast<const char*>(key), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) {
      c.out.push_back(static_cast<char>(static_cast<unsigned char>(payload[i]) ^ key[i % 4]));
    }
  }

  // Takes the WebSocket bytes that arrived apart: the handshake's answer, then
  // frames, whose payloads become the text the prompts are looked for in. Pings
  // are answered; a close frame ends the client. False when it failed.
  bool takeFrames(Conn& c) {
    if (c.upgrading) {
      const auto end = c.frames.find("\r\n\r\n");
      if (end == std::string::npos) return true;
      if (c.frames.rfind("HTTP/1.1 101 ", 0) != 0) {
        fail(c, "upgrade refused: " + c.frames.substr(0, c.frames.find("\r\n")));
        return false;
      }
      c.frames.erase(0, end + 4);
      c.upgrading = false;
    }
    std::size_t at = 0;
    bool answered = false;
    for (;;) {
      if (c.frames.size() - at < 2) break;
      const auto* b = reinterpret_cast<const unsigned char*>(c.frames.data() + at);
      const unsigned opcode = b[0] & 0x0F;
      std::size_t length = b[1] & 0x7F;
      std::size_t header = 2;
      if (length == 126) {
        if (c.frames.size() - at < 4) break;
        length = static_cast<std::size_t>(b[2]) << 8 | b[3];
        header = 4;
      } else if (length == 127) {
        if (c.frames.size() - at < 10) break;
        length = 0;
        for (int i = 0; i < 8; ++i) length = length << 8 | b[2 + i];
        header = 10;
      }
      if (c.frames.size() - at < header + length) break;
      const std::string_view payload(c.frames.data() + at + header, length);
      if (opcode == 0x8) {
        fail(c, "the server closed the WebSocket");
        return false;
      }
      if (opcode == 0x9) {
        appendFrame(c, 0xA, payload);
        answered = true;
      } else if (opcode <= 0x2) {
        c.in.append(payload);
      }
      at += header + length;
    }
    c.frames.erase(0, at);
    if (answered) flush(c);
    return c.at != Conn::Phase::kDead;
  }

  void flush(Conn& c) {
    while (!c.out.empty()) {
      const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        arm(c, true);
        return;
      }
      if (n <= 0) {
        fail(c, std::string("send: ") + std::strerror(errno));
        return;
      }
      c.out.erase(0, static_cast<std::size_t>(n));
    }
    arm(c, false);
  }

  void readable(Conn& c) {
    char buf[65536];
    std::string& into = o_.webSocket ? c.frames : c.in;
    for (;;) {
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buf) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      fail(c, n == 0 ? "the server closed the connection" : std::string("recv: ") + std::strerror(errno));
      return;
    }
    if (o_.webSocket && !takeFrames(c)) return;
    // Every complete delivery, in order.
    std::size_t begin = 0;
    for (;;) {
      const std::size_t at = c.in.find(kPrompt, std::max(begin, c.scanned));
      if (at == std::string::npos) break;
      delivery(c, std::string_view(c.in).substr(begin, at - begin));
      if (c.at == Conn::Phase::kDead) return;
      begin = at + kPrompt.size();
    }
    c.in.erase(0, begin);
    c.scanned = c.in.size() >= kPrompt.size() ? c.in.size() - kPrompt.size() + 1 : 0;
  }

  // The login dialogue: account, password, and for a new account its creation.
  void loginDelivery(Conn& c, std::string_view d) {
    const std::string account = o_.prefix + "-account-" + std::to_string(c.index);
    const std::string password = "secret-password-" + std::to_string(c.index);
    const auto next = [&](std::string_view line) {
      ++c.loginStep;
      send(c, line);
    };
    switch (c.loginStep) {
      case 0:  // greeting and account prompt
        return next(account);
      case 1:
        return next(password);
      case 2:
        if (d.find("Welcome back") != std::string_view::npos) return enter(c);
        return next("");  // no such account: create it
      case 3:
        return next(account);
      case 4:
        return next(password);
      case 5:
        return next(password);
      case 6:
        return next(letters(c.index));
      case 7:
        return next("f");
      case 8:
        if (d.find("Welcome ") != std::string_view::npos) return enter(c);
        return fail(c, "account creation refused: " + std::string(d));
    }
  }

  void enter(Conn& c) {
    c.at = Conn::Phase::kEntering;
    send(c, "1");
  }

  // A random way out; a refusal (no exit, a closed door) is a step all the same.
  void walkOn(Conn& c) {
    static constexpr std::string_view kWays[] = {"n", "ne", "e", "se", "s", "sw", "w", "nw", "u", "d"};
    c.walk = c.walk * 6364136223846793005ULL + 1442695040888963407ULL;
    c.deadline = Clock::now() + seconds(o_.timeout);
    send(c, kWays[(c.walk >> 33) % std::size(kWays)]);
  }

  void entered(Conn& c) {
    if (o_.spread <= 0) return ready(c);
    c.at = Conn::Phase::kSpreading;
    c.stepsLeft = o_.spread;
    c.walk = static_cast<std::uint64_t>(c.index) * 2654435761ULL + 1;
    walkOn(c);
  }

  void ready(Conn& c) {
    c.at = Conn::Phase::kPlaying;
    s_.loggingIn--;
    s_.ready++;
    if (playing_) play(c, Clock::now());
  }

  void play(Conn& c, Clock::time_point now) {
    if (o_.rate <= 0) {
      sendNext(c, now);
    } else {
      c.nextSend = now + c.phase;
      due_.emplace(c.nextSend, static_cast<std::size_t>(&c - conns_.data()));
    }
  }

  // The idle wait is over: every client in the world starts.
  void beginPlaying() {
    playing_ = true;
    const auto now = Clock::now();
    for (auto& c : conns_) {
      if (c.at == Conn::Phase::kPlaying) play(c, now);
    }
  }

  // Open loop: the commands that fell due, soonest first. A client whose last
  // answer has not come sends when it comes (delivery), late.
  void sendDue() {
    const auto now = Clock::now();
    while (!due_.empty() && due_.top().first <= now) {
      const auto [when, slot] = due_.top();
      due_.pop();
      Conn& c = conns_[slot];
      if (c.at != Conn::Phase::kPlaying || c.waiting || c.nextSend != when) continue;
      sendNext(c, when);
    }
  }

  void delivery(Conn& c, std::string_view d) {
    switch (c.at) {
      case Conn::Phase::kLogin:
        return loginDelivery(c, d);
      case Conn::Phase::kEntering:
        if (d.find(kExits) != std::string_view::npos) entered(c);
        return;
      case Conn::Phase::kSpreading:
        if (d.find(kExits) == std::string_view::npos && d.find(kRefused) == std::string_view::npos) return;
        if (--c.stepsLeft > 0) return walkOn(c);
        return ready(c);
      case Conn::Phase::kPlaying:
        break;
      default:
        return;
    }
    if (!c.waiting) return;
    const Step& s = cycle_[c.step];
    const bool match = o_.raw || d.find(s.answer) != std::string_view::npos ||
                       (!s.otherAnswer.empty() && d.find(s.otherAnswer) != std::string_view::npos);
    if (!match) return;
    const auto now = Clock::now();
    c.waiting = false;
    c.step = (c.step + 1) % cycle_.size();
    if (c.measured && s_.measuring.load(std::memory_order_relaxed)) {
      latencies_.push_back(static_cast<std::uint64_t>(std::chrono::nanoseconds(now - c.due).count()));
      s_.commands.fetch_add(1, std::memory_order_relaxed);
    }
    if (o_.rate <= 0) {
      sendNext(c, now);
    } else if (now >= c.nextSend) {
      sendNext(c, c.nextSend);  // it was due while we waited
    }
  }

  void sendNext(Conn& c, Clock::time_point due) {
    c.waiting = true;
    c.due = due;
    c.measured = s_.measuring.load(std::memory_order_relaxed);
    c.deadline = Clock::now() + seconds(o_.timeout);
    if (o_.rate > 0) {
      c.nextSend += period();
      due_.emplace(c.nextSend, static_cast<std::size_t>(&c - conns_.data()));
    }
    send(c, cycle_[c.step].line);
  }

  // Time-outs.
  void tick(Clock::time_point now) {
    for (auto& c : conns_) {
      switch (c.at) {
        case Conn::Phase::kDead:
        case Conn::Phase::kNotStarted:
          continue;
        case Conn::Phase::kPlaying:
          if (c.waiting && now >= c.deadline) {
            // The answer may yet come and be taken for a later command's: no
            // harm, the time-out has been counted.
            s_.timeouts++;
            c.waiting = false;
            c.step = (c.step + 1) % cycle_.size();
            if (o_.rate <= 0) sendNext(c, now);
          }
          if (playing_ && o_.rate > 0 && !c.waiting && now >= c.nextSend) sendNext(c, c.nextSend);
          continue;
        default:
          if (now >= c.deadline) fail(c, "no way into the world in time (phase " + std::to_string(c.loginStep) + ")");
      }
    }
  }

  int waitMs(Clock::time_point nextTick) const {
    auto soonest = nextTick;
    if (!due_.empty()) soonest = std::min(soonest, due_.top().first);
    // Rounded up: a wake-up a little early would only spin.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(soonest - Clock::now()).count();
    return static_cast<int>(std::clamp<long>((us + 999) / 1000, 0, 100));
  }

  Clock::duration period() const {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / o_.rate));
  }
  static Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  }

  const Options& o_;
  Shared& s_;
  std::vector<int> indices_;
  std::vector<Step> cycle_;
  std::vector<Conn> conns_;
  std::size_t nextStart_ = 0;  // conns_ before it have been started
  bool playing_ = false;       // s_.play seen
  // Open loop: (when a command is due, slot), soonest on top; an entry whose
  // time is no longer its client's next is stale and skipped.
  using Due = std::pair<Clock::time_point, std::size_t>;
  std::priority_queue<Due, std::vector<Due>, std::greater<>> due_;
  std::vector<std::uint64_t> latencies_;
  int ep_ = -1;
};

// What /proc says about a process: CPU time, context switches summed over its
// threads, resident memory.
struct ProcSample {
  double cpuSeconds = 0;
  long contextSwitches = 0;
  long rssKb = 0;
};

std::optional<ProcSample> sampleProcess(long pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream stat(base + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::vector<std::string> f;
  for (std::string x; fields >> x;) f.push_back(x);
  if (f.size() < 13) return std::nullopt;
  ProcSample s;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  s.cpuSeconds = (std::stod(f[11]) + std::stod(f[12])) / tick;  // utime, stime
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(base + "/task", ec)) {
    std::ifstream st(task.path() / "status");
    for (std::string l; std::getline(st, l);) {
      if (l.rfind("voluntary_ctxt_switches:", 0) == 0 || l.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        s.contextSwitches += std::stol(l.substr(l.find(':') + 1));
      }
    }
  }
  std::ifstream status(base + "/status");
  for (std::string l; std::getline(status, l);) {
    if (l.rfind("VmRSS:", 0) == 0) s.rssKb = std::stol(l.substr(6));
  }
  return s;
}

double selfCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentileMs(std::vector<std::uint64_t>& v, double p) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return static_cast<double>(v[k]) / 1e6;
}

int processors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 1;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--raw") {
      o.raw = true;
      continue;
    }
    if (flag == "--websocket") {
      o.webSocket = true;
      continue;
    }
    if (flag == "--no-who") {
      o.noWho = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (flag == "--host") {
      o.host = value;
    } else if (flag == "--port") {
      o.port = value;
    } else if (flag == "--clients") {
      o.clients = std::atoi(value);
    } else if (flag == "--seconds") {
      o.seconds = std::atof(value);
    } else if (flag == "--rate") {
      o.rate = std::atof(value);
    } else if (flag == "--timeout") {
      o.timeout = std::atof(value);
    } else if (flag == "--login-timeout") {
      o.loginTimeout = std::atof(value);
    } else if (flag == "--threads") {
      o.threads = std::atoi(value);
    } else if (flag == "--prefix") {
      o.prefix = value;
    } else if (flag == "--server-pid") {
      o.serverPid = std::atol(value);
    } else if (flag == "--label") {
      o.label = value;
    } else if (flag == "--spread") {
      o.spread = std::atoi(value);
    } else if (flag == "--sources") {
      o.sources = std::atoi(value);
    } else if (flag == "--login-window") {
      o.loginWindow = std::atoi(value);
    } else if (flag == "--idle") {
      o.idle = std::atof(value);
    } else if (flag == "--during") {
      o.during = value;
    } else {
      std::fprintf(stderr, "loadgen: unknown option %s\n", argv[i - 1]);
      return false;
    }
  }
  return !o.port.empty() && o.clients > 0 && o.seconds > 0 && o.sources >= 0 && o.sources <= 250 && o.loginWindow > 0 &&
         o.idle >= 0;
}

// The server's address, once; with source addresses, it must be IPv4 loopback
// (where 127.0.0.2 and on are this machine's without any set-up).
bool resolve(const Options& o, Shared& shared) {
  addrinfo hints{};
  hints.ai_family = o.sources > 0 ? AF_INET : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(o.host.c_str(), o.port.c_str(), &hints, &res) != 0 || res == nullptr) {
    std::fprintf(stderr, "loadgen: cannot resolve %s\n", o.host.c_str());
    return false;
  }
  std::memcpy(&shared.server, res->ai_addr, res->ai_addrlen);
  shared.serverLength = res->ai_addrlen;
  ::freeaddrinfo(res);
  if (o.sources > 0) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&shared.server);
    if ((ntohl(in->sin_addr.s_addr) >> 24) != 127) {
      std::fprintf(stderr, "loadgen: --sources needs a server on a loopback address, not %s\n", o.host.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: loadgen --port P [--host H] [--clients N] [--seconds S] [--rate R] [--timeout S]\n"
                 "               [--login-timeout S] [--threads T] [--prefix P] [--server-pid PID] [--raw]\n"
                 "               [--websocket] [--label TEXT] [--spread N] [--sources N] [--login-window N]\n"
                 "               [--idle S] [--no-who] [--during COMMAND]\n");
    return 2;
  }
  // One address's ephemeral ports run out near 28,000 connections to one port.
  constexpr int kClientsPerSource = 20000;
  if (o.sources == 0 && o.clients > kClientsPerSource)
    o.sources = (o.clients + kClientsPerSource - 1) / kClientsPerSource;
  // A thousand clients need a thousand descriptors.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(o.clients) + 64 > files.rlim_cur) {
    std::fprintf(stderr, "loadgen: %d clients need more descriptors than the limit of %ju (ulimit -Hn)\n", o.clients,
                 static_cast<std::uintmax_t>(files.rlim_cur));
    return 2;
  }

  const int threads = std::clamp(o.threads > 0 ? o.threads : processors(), 1, o.clients);
  Shared shared;
  if (!resolve(o, shared)) return 2;
  // The server's resident kB before the first connect, and once all sat idle (-1: not sampled).
  long atRestKb = -1, idleKb = -1;
  if (o.serverPid > 0) {
    if (const auto sample = sampleProcess(o.serverPid)) atRestKb = sample->rssKb;
  }
  // Without an idle wait the first clients in play while the others log in.
  shared.play = o.idle <= 0;
  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < threads; ++t) {
    std::vector<int> mine;
    for (int i = t; i < o.clients; i += threads) mine.push_back(i);
    workers.push_back(std::make_unique<Worker>(o, shared, std::move(mine)));
  }
  std::vector<std::thread> running;
  for (auto& w : workers) running.emplace_back([&w] { w->Run(); });

  // Logging in is not measured: the clock starts once every client is in the
  // world or has failed (each has its own login time-out), then runs a second
  // of warm-up.
  const auto loginStart = Clock::now();
  while (shared.ready.load() + shared.failed.load() < o.clients) std::this_thread::sleep_for(10ms);
  const double loginSeconds = std::chrono::duration<double>(Clock::now() - loginStart).count();
  if (o.idle > 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(o.idle));
    if (o.serverPid > 0) {
      if (const auto sample = sampleProcess(o.serverPid)) idleKb = sample->rssKb;
    }
    shared.play = true;
  }
  std::this_thread::sleep_for(1s);

  const auto before = o.serverPid > 0 ? sampleProcess(o.serverPid) : std::nullopt;
  const double selfBefore = selfCpuSeconds();
  const auto t0 = Clock::now();
  shared.measuring = true;
  std::thread during;
  if (!o.during.empty()) {
    during = std::thread([&o] {
      if (std::system(o.during.c_str()) != 0) std::fprintf(stderr, "loadgen: --during command failed\n");
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  shared.measuring = false;
  if (during.joinable()) during.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  const auto after = o.serverPid > 0 ? sampleProcess(o.serverPid) : std::nullopt;
  const double selfAfter = selfCpuSeconds();
  shared.stop = true;
  for (auto& t : running) t.join();

  auto& v = shared.latenciesNs;
  const long commands = shared.commands.load();
  const double perCommand = commands > 0 ? 1e6 / static_cast<double>(commands) : 0;
  if (!o.label.empty()) std::printf("== %s\n", o.label.c_str());
  std::printf("clients %d (in the world %d, failed %d, logged in within %.1f s), %s, %.0f s measured\n", o.clients,
              shared.ready.load(), shared.failed.load(), loginSeconds,
              o.rate > 0 ? ("open loop at " + std::to_string(o.rate) + "/s each").c_str() : "closed loop", elapsed);
  std::printf("commands %ld, %.0f cmd/s, timed out %ld\n", commands, static_cast<double>(commands) / elapsed,
              shared.timeouts.load());
  const double p50 = percentileMs(v, 0.50), p90 = percentileMs(v, 0.90), p99 = percentileMs(v, 0.99),
               p999 = percentileMs(v, 0.999);
  const double max = v.empty() ? 0 : static_cast<double>(*std::max_element(v.begin(), v.end())) / 1e6;
  std::printf("latency ms: p50 %.3f  p90 %.3f  p99 %.3f  p99.9 %.3f  max %.3f\n", p50, p90, p99, p999, max);
  if (before && after) {
    std::printf("server: %.1f us CPU/cmd, %.2f context switches/cmd, RSS %.1f MB\n",
                (after->cpuSeconds - before->cpuSeconds) * perCommand,
                static_cast<double>(after->contextSwitches - before->contextSwitches) / 1e6 * perCommand,
                static_cast<double>(after->rssKb) / 1024.0);
  }
  if (atRestKb >= 0 && idleKb >= 0 && shared.ready.load() > 0) {
    std::printf("server idle with %d in the world: RSS %.1f MB, %.1f MB before the first connect: %.2f kB each\n",
                shared.ready.load(), static_cast<double>(idleKb) / 1024.0, static_cast<double>(atRestKb) / 1024.0,
                static_cast<double>(idleKb - atRestKb) / shared.ready.load());
  }
  std::printf("clients: %.1f us CPU/cmd on %d threads%s\n", (selfAfter - selfBefore) * perCommand, threads,
              o.sources > 0 ? (", from " + std::to_string(o.sources) + " source addresses").c_str() : "");
  {
    std::lock_guard lock(shared.mu);
    for (const auto& f : shared.failures) std::printf("failure: %s\n", f.c_str());
  }
  return shared.failed.load() == 0 && shared.timeouts.load() == 0 ? 0 : 1;
}
