// The soak client: workers that connect again and again and treat the server the
// way careless and hostile clients do (resets while output is queued, thousands
// of commands in one write, readers that fall behind, hang-ups in the middle of a
// login or while a password is checked, blank lines at the login prompt, lines
// too long to take) beside players who simply play. scripts/soak runs it against
// a fresh server and afterwards checks that every slot was given back.
//
//   soak --port P [--host H] [--seconds S] [--workers N] [--seed N]
//        [--login-timeout S] [--only SCENARIO] [--web-port P] [--tls-port P]
//        [--pending-share N]
//
// --login-timeout S: the server's Login.Timeout; the loiterer expects to be
//   closed after it (0: the loiterer does not run).
// --web-port, --tls-port: the server's web listener (HTTPS when --tls-port is
//   given too, with the same certificate) and telnet-over-TLS listener: players
//   over WebSocket and TLS, and the floods of each (idle sockets, failed
//   handshakes, refused requests, forbidden close codes) from loopback addresses
//   of their own (127.1.x.y), so that they never stand in the players' way.
// --pending-share N: the server's Server.MaxPendingPerAddress, which an idle
//   flood expects to hold at most.
// Prints one line per scenario: runs, and endings that should not have happened.
// Exit status 1 when one of those happened, 2 for bad arguments.
//
// Blocking sockets, one thread per worker, every wait bounded: the point is what
// the server does, not how fast the client is.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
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
#include <memory>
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
  std::string webPort;
  std::string tlsPort;
  int pendingShare = 64;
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

// The kinds added beside the first ones, each a Worker function and one line
// in Worker::extras().
constexpr int kMostExtras = 16;

struct Shared {
  Tally tally[static_cast<int>(Scenario::kCount)];
  Tally extra[kMostExtras];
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
  void NoteExtra(int kind, const char* name, const std::string& why) {
    extra[kind].unexpected++;
    std::lock_guard lock(mu);
    if (reasons.size() < 20) reasons.push_back(std::string(name) + ": " + why);
  }
};

// One connection of the new kinds: plain TCP, TLS (trusting any certificate)
// or a WebSocket over either, from a loopback address of its own choosing,
// with the same bounded waits as Conn. Over a WebSocket each Line is one
// message and what arrives is the payloads of the server's messages in order.
class Peer {
 public:
  enum class Kind { kPlain, kTls, kWebSocket, kSecureWebSocket };

  Peer(const std::string& port, Kind kind, const std::string& from = "") : kind_(kind) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (!from.empty()) {
      ::inet_pton(AF_INET, from.c_str(), &addr.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        drop();
        return;
      }
    }
    addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port.c_str())));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      drop();
      return;
    }
    if ((kind_ == Kind::kTls || kind_ == Kind::kSecureWebSocket) && !startTls()) {
      drop();
    } else if ((kind_ == Kind::kWebSocket || kind_ == Kind::kSecureWebSocket) && !upgrade(port)) {
      drop();
    }
  }
  ~Peer() { Close(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Ok() const { return fd_ >= 0; }
  bool Closed() const { return closed_; }
  int CloseCode() const { return closeCode_; }

  bool Send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
      if (ssl_ != nullptr) {
        const int n = ::SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return fd_ >= 0;
  }
  bool Line(std::string_view text) {
    if (webSocket()) return Send(frame(0x1, text));
    return Send(std::string(text) + "\n");
  }
  // A close frame with code, over a WebSocket.
  bool SendClose(std::uint16_t code) {
    const char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
    return Send(frame(0x8, std::string_view(payload, 2)));
  }

  std::optional<std::string> Until(std::string_view needle, Clock::duration patience = kPatience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
      const auto at = in_.find(needle);
      if (at != std::string::npos) {
        std::string out = in_.substr(0, at + needle.size());
        in_.erase(0, at + needle.size());
        return out;
      }
      if (!fill(deadline)) return std::nullopt;
    }
  }
  // Whether the server closed the connection within patience.
  bool ClosedWithin(Clock::duration patience) {
    const auto deadline = Clock::now() + patience;
    while (!closed_ && fill(deadline)) {
    }
    return closed_;
  }
  void Close() {
    if (ssl_ != nullptr) {
      ::SSL_free(ssl_);
      ssl_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  bool webSocket() const { return kind_ == Kind::kWebSocket || kind_ == Kind::kSecureWebSocket; }
  void drop() { Close(); }

  static SSL_CTX* context() {
    static SSL_CTX* ctx = [] {
      SSL_CTX* c = ::SSL_CTX_new(::TLS_client_method());
      ::SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
      return c;
    }();
    return ctx;
  }
  bool startTls() {
    ssl_ = ::SSL_new(context());
    ::SSL_set_fd(ssl_, fd_);
    timeval patience{static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(kPatience).count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    return ::SSL_connect(ssl_) == 1;
  }
  bool upgrade(const std::string& port) {
    const std::string scheme = kind_ == Kind::kSecureWebSocket ? "https" : "http";
    if (!Send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + port +
              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: " +
              scheme + "://127.0.0.1:" + port + "\r\n\r\n")) {
      return false;
    }
    const auto deadline = Clock::now() + kPatience;
    while (raw_.find("\r\n\r\n") == std::string::npos) {
      if (!readRaw(deadline)) return false;
    }
    const bool switched = raw_.rfind("HTTP/1.1 101", 0) == 0;
    raw_.erase(0, raw_.find("\r\n\r\n") + 4);
    return switched;
  }
  // A frame from a client: masked, as RFC 6455 asks (with a zero mask).
  static std::string frame(unsigned opcode, std::string_view payload) {
    std::string f(1, static_cast<char>(0x80 | opcode));
    if (payload.size() < 126) {
      f.push_back(static_cast<char>(0x80 | payload.size()));
    } else {
      f.push_back(static_cast<char>(0x80 | 126));
      f.push_back(static_cast<char>(payload.size() >> 8));
      f.push_back(static_cast<char>(payload.size() & 0xff));
    }
    f.append(4, '\0');
    f.append(payload);
    return f;
  }
  bool readRaw(Clock::time_point deadline) {
    if (fd_ < 0 || closed_) return false;
    if (ssl_ == nullptr || ::SSL_pending(ssl_) == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    }
    char buf[16384];
    const ssize_t n = ssl_ != nullptr ? ::SSL_read(ssl_, buf, sizeof buf) : ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    raw_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  bool fill(Clock::time_point deadline) {
    if (!readRaw(deadline)) return false;
    if (!webSocket()) {
      in_ += std::exchange(raw_, {});
      return true;
    }
    // Whole frames from the server, which are never masked.
    while (raw_.size() >= 2) {
      const unsigned opcode = static_cast<unsigned char>(raw_[0]) & 0x0f;
      std::size_t length = static_cast<unsigned char>(raw_[1]) & 0x7f;
      std::size_t header = 2;
      if (length == 126) {
        if (raw_.size() < 4) break;
        length =
            (static_cast<std::size_t>(static_cast<unsigned char>(raw_[2])) << 8) | static_cast<unsigned char>(raw_[3]);
        header = 4;
      } else if (length == 127) {
        if (raw_.size() < 10) break;
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<unsigned char>(raw_[i]);
        header = 10;
      }
      if (raw_.size() < header + length) break;
      const std::string payload = raw_.substr(header, length);
      raw_.erase(0, header + length);
      if (opcode == 0x8) {
        closeCode_ = payload.size() >= 2
                         ? (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1])
                         : 1005;
        closed_ = true;
      } else if (opcode <= 0x2) {
        in_ += payload;
      }
    }
    return true;
  }

  Kind kind_;
  int fd_ = -1;
  SSL* ssl_ = nullptr;
  bool closed_ = false;
  int closeCode_ = 0;
  std::string raw_;  // bytes not yet taken apart into frames
  std::string in_;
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

  // A kind beside the first ones: its name, how often it runs, whether the
  // server's listeners let it run, and what it does.
  struct Extra {
    const char* name;
    int weight;
    bool (*runs)(const Options&);
    void (Worker::*run)(int kind);
  };
  static const std::vector<Extra>& Extras() {
    static const std::vector<Extra> extras = {
        {"tls-play", 10, [](const Options& o) { return !o.tlsPort.empty(); }, &Worker::tlsPlay},
        {"ws-play", 10, [](const Options& o) { return !o.webPort.empty(); }, &Worker::webSocketPlay},
        {"web-idle", 2, [](const Options& o) { return !o.webPort.empty(); }, &Worker::webIdleFlood},
        {"tls-idle", 2, [](const Options& o) { return !o.tlsPort.empty(); }, &Worker::tlsIdleFlood},
        {"tls-garbage", 3, [](const Options& o) { return !o.tlsPort.empty(); }, &Worker::handshakeFlood},
        {"web-bad", 3, [](const Options& o) { return !o.webPort.empty(); }, &Worker::badRequests},
        {"ws-close", 3, [](const Options& o) { return !o.webPort.empty(); }, &Worker::forbiddenClose},
        {"chatter", 4, [](const Options&) { return true; }, &Worker::chatter},
        {"guesses", 3, [](const Options&) { return true; }, &Worker::guesses},
    };
    return extras;
  }

  void Run(Clock::time_point end) {
    std::vector<int> weights(std::begin(kWeights), std::end(kWeights));
    if (o_.loginTimeout <= 0) weights[static_cast<int>(Scenario::kLoiter)] = 0;
    for (const auto& e : Extras()) weights.push_back(e.runs(o_) ? e.weight : 0);
    if (!o_.only.empty()) {
      for (int s = 0; s < static_cast<int>(Scenario::kCount); ++s) weights[s] = o_.only == kNames[s] ? 1 : 0;
      for (std::size_t e = 0; e < Extras().size(); ++e) {
        weights[static_cast<int>(Scenario::kCount) + e] = o_.only == Extras()[e].name ? 1 : 0;
      }
    }
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    while (Clock::now() < end) {
      const int picked = pick(rng_);
      if (picked >= static_cast<int>(Scenario::kCount)) {
        const int kind = picked - static_cast<int>(Scenario::kCount);
        shared_.extra[kind].runs++;
        (this->*Extras()[kind].run)(kind);
        continue;
      }
      const auto s = static_cast<Scenario>(picked);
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

  void note(int kind, const std::string& why) { shared_.NoteExtra(kind, Extras()[kind].name, why); }
  // The loopback address of this worker's floods, apart from the players'.
  std::string floodAddress() const {
    return "127.1." + std::to_string(index_ / 250) + "." + std::to_string(1 + index_ % 250);
  }
  Peer::Kind webKind(bool webSocket) const {
    if (o_.tlsPort.empty()) return webSocket ? Peer::Kind::kWebSocket : Peer::Kind::kPlain;
    return webSocket ? Peer::Kind::kSecureWebSocket : Peer::Kind::kTls;
  }

  // A new account, into the world, a few commands, and out with the goodbye.
  void playOver(Peer& p, int kind) {
    if (!p.Ok()) return note(kind, "cannot connect");
    if (!p.Until(kPrompt)) return note(kind, "no greeting");
    const std::string id =
        "soak " + std::string(Extras()[kind].name) + " " + std::to_string(index_) + "-" + std::to_string(extraRuns_++);
    for (const std::string& line : {std::string(), id, std::string(kPassword), std::string(kPassword),
                                    letters(index_ * 7 + static_cast<int>(extraRuns_ % 7))}) {
      p.Line(line);
      if (!p.Until(kPrompt)) return note(kind, "account creation stalled");
    }
    p.Line("female");
    if (!p.Until(kMenu)) return note(kind, "no menu");
    p.Line("1");
    if (!p.Until(kPrompt)) return note(kind, "no answer to entering the game");
    static constexpr std::string_view kCommands[] = {"look", "n", "s", "who", "say hello there", "exits"};
    for (int i = 3 + below(8); i > 0; --i) {
      p.Line(kCommands[below(static_cast<int>(std::size(kCommands)))]);
      if (!p.Until(kPrompt)) return note(kind, "a command went unanswered");
    }
    p.Line("quit");
    if (!p.Until(kMenu)) return note(kind, "quit did not reach the menu");
    p.Line("0");
    if (!p.Until(kBye)) note(kind, "no goodbye");
  }

  void tlsPlay(int kind) {
    Peer p(o_.tlsPort, Peer::Kind::kTls);
    playOver(p, kind);
  }
  void webSocketPlay(int kind) {
    Peer p(o_.webPort, webKind(true));
    playOver(p, kind);
  }

  // Sockets that never send a byte: the server holds at most the address's
  // share of them and closes the rest at once.
  void idleFlood(int kind, const std::string& port) {
    std::vector<std::unique_ptr<Peer>> idle;
    const int n = o_.pendingShare + 20 + below(60);
    for (int i = 0; i < n; ++i) idle.push_back(std::make_unique<Peer>(port, Peer::Kind::kPlain, floodAddress()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + below(800)));
    // Those the server has not accepted yet wait in its backlog, open: a
    // busy server gets to them in its time.
    int held = 0;
    for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
      held = 0;
      for (auto& p : idle) held += p->Ok() && !p->ClosedWithin(10ms);
      if (held <= o_.pendingShare) break;
    }
    if (held > o_.pendingShare) note(kind, std::to_string(held) + " idle sockets held, more than the share");
  }
  void webIdleFlood(int kind) { idleFlood(kind, o_.webPort); }
  void tlsIdleFlood(int kind) { idleFlood(kind, o_.tlsPort); }

  // Telnet where TLS is spoken: each handshake fails, and is closed.
  void handshakeFlood(int kind) {
    for (int i = 10 + below(30); i > 0; --i) {
      Peer p(o_.tlsPort, Peer::Kind::kPlain, floodAddress());
      if (!p.Ok()) return note(kind, "cannot connect");
      p.Send("hello, this is not TLS\r\n\r\n");
      if (!p.ClosedWithin(kPatience)) return note(kind, "not closed after a failed handshake");
    }
  }

  // Requests whose header is too large, each answered 431 and closed.
  void badRequests(int kind) {
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(9000, 'x') + "\r\n\r\n";
    for (int i = 5 + below(20); i > 0; --i) {
      Peer p(o_.webPort, webKind(false), floodAddress());
      if (!p.Ok()) return note(kind, "cannot connect");
      p.Send(request);
      if (!p.Until(" 431 ")) return note(kind, "a header too large was not answered 431");
    }
  }

  // A close code no peer may send is answered with 1002.
  void forbiddenClose(int kind) {
    Peer p(o_.webPort, webKind(true), floodAddress());
    if (!p.Ok()) return note(kind, "no WebSocket");
    if (!p.Until(kPrompt)) return note(kind, "no greeting");
    p.SendClose(static_cast<std::uint16_t>(5000 + below(60000)));
    if (!p.ClosedWithin(kPatience)) return note(kind, "not closed after close code 5000 or above");
    if (p.CloseCode() != 1002) note(kind, "answered close code " + std::to_string(p.CloseCode()) + ", not 1002");
  }

  // The same charset and GMCP hello over and over, then the login prompt still answers.
  void chatter(int kind) {
    Peer p(o_.port, Peer::Kind::kPlain);
    if (!p.Ok() || !p.Until(kPrompt)) return note(kind, "no greeting");
    std::string flood = "\xff\xfd\x2a\xff\xfd\xc9";
    for (int i = 100 + below(400); i > 0; --i) {
      flood += "\xff\xfa\x2a\x02UTF-8\xff\xf0";
      flood +=
          "\xff\xfa\xc9"
          "Core.Hello {\"client\":\"Soak\",\"version\":\"" +
          std::to_string(i) + "\"}\xff\xf0";
    }
    p.Send(flood);
    p.Line("quit");
    if (!p.Until(kBye)) note(kind, "no goodbye after the chatter");
  }

  // Wrong passwords on many connections at once: each is answered, with the
  // refusal or, under Login.Throttle, with a wait.
  void guesses(int kind) {
    std::vector<std::unique_ptr<Peer>> guessers;
    const std::string id = "soak guess " + std::to_string(index_);
    for (int i = 4 + below(12); i > 0; --i) {
      auto p = std::make_unique<Peer>(o_.port, Peer::Kind::kPlain, floodAddress());
      if (!p->Ok() || !p->Until(kPrompt)) return note(kind, "no greeting");
      p->Line(id);
      if (!p->Until(kPrompt)) return note(kind, "no password prompt");
      guessers.push_back(std::move(p));
    }
    for (auto& p : guessers) p->Line("a wrong guess");
    for (auto& p : guessers) {
      const auto answer = p->Until(kPrompt);
      if (!answer) return note(kind, "a guess went unanswered");
      if (answer->find("incorrect") == std::string::npos && answer->find("Please wait") == std::string::npos) {
        return note(kind, "a guess answered neither as wrong nor with a wait");
      }
    }
  }

  const Options& o_;
  Shared& shared_;
  const int index_;
  unsigned extraRuns_ = 0;  // runs of the new kinds so far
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
    } else if (a == "--web-port") {
      o.webPort = v;
    } else if (a == "--tls-port") {
      o.tlsPort = v;
    } else if (a == "--pending-share") {
      o.pendingShare = std::atoi(v);
    } else {
      return false;
    }
  }
  const auto& extras = Worker::Extras();
  if (!o.only.empty() && std::find(std::begin(kNames), std::end(kNames), o.only) == std::end(kNames) &&
      std::none_of(extras.begin(), extras.end(), [&o](const Worker::Extra& e) { return o.only == e.name; })) {
    return false;
  }
  return !o.port.empty() && o.workers > 0 && o.seconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: soak --port P [--host H] [--seconds S] [--workers N] [--seed N] [--login-timeout S]\n"
                 "            [--only play|pipeline|reset|slow|hangup|loiter|overlong|tls-play|ws-play|web-idle|\n"
                 "                    tls-idle|tls-garbage|web-bad|ws-close|chatter|guesses]\n"
                 "            [--web-port P] [--tls-port P] [--pending-share N]\n");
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
  const auto& extras = Worker::Extras();
  for (std::size_t e = 0; e < extras.size(); ++e) {
    const Tally& t = shared.extra[e];
    if (t.runs.load() == 0) continue;
    std::printf("%-11s runs %7ld  unexpected %4ld\n", extras[e].name, t.runs.load(), t.unexpected.load());
    unexpected += t.unexpected.load();
  }
  for (const auto& r : shared.reasons) std::printf("  %s\n", r.c_str());
  return unexpected == 0 ? 0 : 1;
}
