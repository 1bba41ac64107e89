#include "comms/internal/client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "comms/comms.hpp"
#include "comms/internal/leases.hpp"
#include "comms/internal/tcp_transport.hpp"
#include "comms/internal/texts.hpp"
#include "comms/options.hpp"
#include "config/login.hpp"
#include "frontend/frontend.hpp"
#include "logging/log.hpp"
#include "net/asio.hpp"
#include "text/fold.hpp"

namespace comms::internal {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

constexpr std::string_view kTooMuch = "\033[31m\nYou type too much.\n\033[35m>";
constexpr std::string_view kIdle = "\033[31m\nIdle connection terminated by server.\n";
constexpr std::string_view kBye = "\033[33m\nBye bye...\n\n";
constexpr std::string_view kReset = "\033[0m";

std::string wire(std::string_view text) { return text::Fold(text, 80); }
std::string goodbye() { return wire(kBye) + wire(kReset); }

// What reached a front end, shared with the test.
struct Seen {
  std::mutex mu;
  std::vector<std::string> lines;  // guarded by mu
  int closes = 0;                  // guarded by mu
};

// A front end that records its input. The greeting is "hello", any line is
// answered with "ok" and "big" with 4000 bytes; "login" logs in, "slow" takes
// 100 ms, "quit" closes it and "boom" is a fault; so is the greeting with
// failGreeting.
class FakeFrontend : public frontend::Frontend {
 public:
  FakeFrontend(std::weak_ptr<has::Writer> out, std::shared_ptr<Seen> seen, bool failClose, bool failGreeting = false)
      : out_(std::move(out)), seen_(std::move(seen)), failClose_(failClose), failGreeting_(failGreeting) {}

  std::error_code Parse(std::span<char> line) override {
    const std::string text(line.begin(), line.end());
    {
      std::lock_guard lock(seen_->mu);
      seen_->lines.push_back(text);
    }
    if (text.empty() && failGreeting_) throw std::runtime_error("no greeting");
    if (text == "quit\n") return frontend::ClosedError();
    if (text == "boom\n") throw std::runtime_error("boom");
    if (text == "login\n") loggedIn_ = true;
    if (text == "slow\n") std::this_thread::sleep_for(100ms);
    if (text == "big\n") {
      if (auto out = out_.lock()) out->Write(std::string(3999, 'b') + "\n");
      return {};
    }
    if (auto out = out_.lock()) out->Write(text.empty() ? "hello\n" : "ok\n");
    return {};
  }
  void Close() override {
    {
      std::lock_guard lock(seen_->mu);
      ++seen_->closes;
    }
    if (failClose_) throw std::runtime_error("close failed");
  }
  bool LoggedIn() const override { return loggedIn_; }

 private:
  std::weak_ptr<has::Writer> out_;
  std::shared_ptr<Seen> seen_;
  bool failClose_;
  bool failGreeting_;
  bool loggedIn_ = false;
};

// A blocking peer socket whose reads give up after a while instead of hanging.
class Peer {
 public:
  explicit Peer(std::uint16_t port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const timeval patience{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    addr_ = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
  }
  ~Peer() {
    if (fd_ >= 0) ::close(fd_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  const std::string& Addr() const { return addr_; }
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // False once the connection can take nothing more.
  bool TrySend(std::string_view bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0; }
  // Ends the connection with a reset, dropping whatever is unread.
  void Reset() {
    const linger now{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd_);
    fd_ = -1;
  }
  std::string Read(std::size_t atLeast) {
    std::string out;
    char buf[4096];
    while (out.size() < atLeast) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  std::string ReadToClose() {
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  std::string addr_;
};

// Connections accepted by hand and served by worker threads, each with the fake
// front end.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLeases(2);
    for (int i = 0; i < 2; ++i) workers_.emplace_back([this] { context_.run(); });
  }
  void TearDown() override {
    work_.reset();
    context_.stop();
    for (auto& t : workers_) t.join();
  }

  // Accepts the peer's connection and starts serving it, with the default
  // options unless given others.
  std::shared_ptr<Client> serve(bool failClose = false, std::shared_ptr<const Options> options = nullptr) {
    tcp::endpoint peer;
    auto socket = acceptor_.accept(asio::make_strand(context_), peer);
    if (!options) options = OptionsFromConfig({});
    auto c = NewClient(NewTcpTransport(std::move(socket), peer), std::move(options),
                       [this, failClose](std::weak_ptr<has::Writer> out) {
                         return std::make_unique<FakeFrontend>(std::move(out), seen_, failClose);
                       });
    c->Start();
    return c;
  }
  // Serves the peer's connection with a front end whose greeting fails, telnet
  // negotiation on or off.
  void serveFailingGreeting(bool negotiate) {
    tcp::endpoint peer;
    auto socket = acceptor_.accept(asio::make_strand(context_), peer);
    auto options = std::make_shared<Options>(*OptionsFromConfig({}));
    options->telnet.Negotiate = negotiate;
    auto c = NewClient(NewTcpTransport(std::move(socket), peer), options, [this](std::weak_ptr<has::Writer> out) {
      return std::make_unique<FakeFrontend>(std::move(out), seen_, false, true);
    });
    c->Start();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  // Waits until the log holds line; fails the test if it never does.
  void waitForLine(const std::string& line) {
    for (const auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
      for (const auto& l : log_.Lines()) {
        if (l == line) return;
      }
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "never logged: " << line;
  }
  std::vector<std::string> seenLines() {
    std::lock_guard lock(seen_->mu);
    return seen_->lines;
  }
  int closes() {
    std::lock_guard lock(seen_->mu);
    return seen_->closes;
  }

  logging::Capture log_;
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(context_);
  tcp::acceptor acceptor_{context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::vector<std::thread> workers_;
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

TEST_F(ClientTest, FrontEndGetsEditedLinesWithTheirEndsAndNothingOfOverlongOnes) {
  Peer peer(port());
  auto client = serve();
  peer.Send("abc\bd\r\n" + std::string(512, 'x') + "\n" + std::string(511, 'y') + "\n" + std::string(1500, 'z') +
            "\nquit\n");
  EXPECT_EQ(peer.ReadToClose(),
            wire("hello\n") + wire("ok\n") + wire(kTooMuch) + wire("ok\n") + wire(kTooMuch) + goodbye());
  EXPECT_EQ(seenLines(), (std::vector<std::string>{"", "abd\r\n", std::string(511, 'y') + "\n", "quit\n"}));
  waitForLine("Connection closed: " + peer.Addr());
  EXPECT_EQ(closes(), 1);
  EXPECT_EQ(ProcessLeases().InUse(), 0);

  // Output that comes after the close is dropped quietly.
  const has::WriteResult late = client->Write("too late\n");
  EXPECT_EQ(late.count, 0u);
  EXPECT_FALSE(late.error);
}

TEST_F(ClientTest, FaultInTheFrontEndEndsOnlyItsConnection) {
  {
    Peer peer(port());
    serve();
    peer.Send("boom\n");
    // No error is recorded, so the goodbye still goes out.
    EXPECT_EQ(peer.ReadToClose(), wire("hello\n") + goodbye());
    waitForLine("Connection closed: " + peer.Addr());
    const auto lines = log_.Lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "CLIENT PANICKED: " + peer.Addr());
    EXPECT_EQ(lines[1].rfind("boom: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines.back(), "Connection closed: " + peer.Addr());
    EXPECT_EQ(closes(), 1);
    EXPECT_EQ(ProcessLeases().InUse(), 0);
  }
  // The workers are still there for the next connection.
  Peer next(port());
  serve();
  next.Send("quit\n");
  EXPECT_EQ(next.ReadToClose(), wire("hello\n") + goodbye());
}

// The greeting is the connection's own work too, whether it comes at once or
// when the wait for the client's answers is over: its fault ends that connection
// with a goodbye, not the server.
TEST_F(ClientTest, FaultInTheGreetingEndsOnlyItsConnection) {
  for (const bool negotiate : {false, true}) {
    SCOPED_TRACE(negotiate ? "negotiating, greeted by the timer" : "greeted at once");
    log_.Clear();
    Peer peer(port());
    serveFailingGreeting(negotiate);
    const std::string got = peer.ReadToClose();
    EXPECT_TRUE(got.ends_with(goodbye())) << got;
    waitForLine("Connection closed: " + peer.Addr());
    const auto lines = log_.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "CLIENT PANICKED: " + peer.Addr());
    EXPECT_EQ(lines[1].rfind("no greeting: ", 0), 0u) << lines[1];
    EXPECT_EQ(ProcessLeases().InUse(), 0);
  }
  Peer next(port());
  serve();
  next.Send("quit\n");
  EXPECT_EQ(next.ReadToClose(), wire("hello\n") + goodbye());
}

TEST_F(ClientTest, FaultWhileLeavingTheFrontEndStillClosesTheConnection) {
  Peer peer(port());
  serve(/*failClose=*/true);
  peer.Send("quit\n");
  EXPECT_EQ(peer.ReadToClose(), wire("hello\n") + goodbye());
  waitForLine("Connection closed: " + peer.Addr());
  const auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "CLIENT PANICKED: " + peer.Addr());
  EXPECT_EQ(lines[1].rfind("close failed: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "Connection ended by the player: " + peer.Addr());
  EXPECT_EQ(ProcessLeases().InUse(), 0);
}

// The server's shutdown waits for no poll: it hears of the last close.
TEST_F(ClientTest, ShutdownTellsEveryPlayerAndThenThatTheLastConnectionHasClosed) {
  Peer ann(port());
  serve();
  Peer bob(port());
  serve();
  EXPECT_EQ(ann.Read(wire("hello\n").size()), wire("hello\n"));
  EXPECT_EQ(bob.Read(wire("hello\n").size()), wire("hello\n"));
  std::atomic<int> told{0};
  comms::Shutdown([&told] { ++told; });
  for (Peer* p : {&ann, &bob}) EXPECT_EQ(p->ReadToClose(), wire(kShutdownText) + goodbye());
  waitForLine("Connection closed: " + ann.Addr());
  waitForLine("Connection closed: " + bob.Addr());
  for (const auto deadline = std::chrono::steady_clock::now() + 20s;
       told == 0 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(told, 1);
  // With none open, a later one runs at once.
  WhenNoneLive([&told] { ++told; });
  EXPECT_EQ(told, 2);
}

TEST_F(ClientTest, LoginDeadlineEndsOnlyConnectionsThatHaveNotLoggedIn) {
  config::Login.Timeout = 2s;
  struct Restore {
    ~Restore() { config::Login = {}; }
  } restore;
  // The player connects first, so the deadline has passed for both by the time
  // the silent one is closed.
  Peer player(port());
  serve();
  player.Send("login\n");
  Peer silent(port());
  serve();
  // Lines that keep a connection from idling do not log it in.
  silent.Send("\n");
  EXPECT_EQ(silent.ReadToClose(), wire("hello\n") + wire("ok\n") + wire("\n") + wire(kIdle) + goodbye());
  waitForLine("Connection error: login timed out, " + silent.Addr());

  player.Send("quit\n");
  EXPECT_EQ(player.ReadToClose(), wire("hello\n") + wire("ok\n") + goodbye());
  waitForLine("Connection closed: " + player.Addr());
}

// Between lines the reader holds no buffer and waits for readiness alone: a line
// that comes in pieces is still one line, and input that is no line (telnet
// commands) does not hold off the idle time-out.
TEST_F(ClientTest, IdleReaderKeepsPartLinesAndItsDeadline) {
  auto options = std::make_shared<Options>(*OptionsFromConfig({}));
  options->idleTimeout = 1s;
  Peer peer(port());
  serve(false, options);
  EXPECT_EQ(peer.Read(wire("hello\n").size()), wire("hello\n"));
  peer.Send("ab");
  std::this_thread::sleep_for(50ms);
  peer.Send("c\n");
  EXPECT_EQ(peer.Read(wire("ok\n").size()), wire("ok\n"));

  // A line that comes while the one before is handled is read, though no read
  // was waiting when it came.
  peer.Send("slow\n");
  std::this_thread::sleep_for(30ms);
  peer.Send("d\n");
  EXPECT_EQ(peer.Read(2 * wire("ok\n").size()), wire("ok\n") + wire("ok\n"));

  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> stop{false};
  std::thread nops([&] {
    // Long past the time-out: should the commands hold it off, the read below
    // waits for them to stop.
    while (!stop && std::chrono::steady_clock::now() < start + 15s && peer.TrySend("\xff\xf1")) {
      std::this_thread::sleep_for(50ms);
    }
  });
  const std::string idle = wire("\n") + wire(kIdle) + goodbye();
  const std::string got = peer.Read(idle.size());
  const auto waited = std::chrono::steady_clock::now() - start;
  stop = true;
  nops.join();
  EXPECT_EQ(got, idle);
  EXPECT_LT(waited, 10s);
  EXPECT_EQ(seenLines(), (std::vector<std::string>{"", "abc\n", "slow\n", "d\n"}));
}

TEST_F(ClientTest, TcpTransportKnowsAPeerThatResetBeforeTheAcceptAndProbesDeadLinksSoon) {
  {
    Peer gone(port());
    const std::string addr = gone.Addr();
    gone.Reset();
    tcp::endpoint from;
    auto socket = acceptor_.accept(asio::make_strand(context_), from);
    EXPECT_EQ(NewTcpTransport(std::move(socket), from)->RemoteAddr(), addr);
  }

  Peer peer(port());
  tcp::endpoint from;
  auto socket = acceptor_.accept(asio::make_strand(context_), from);
  // The options belong to the socket, which the duplicate shares.
  const int fd = ::dup(socket.native_handle());
  const auto transport = NewTcpTransport(std::move(socket), from);
  const auto option = [fd](int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, name, &value, &size), 0);
    return value;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  const int idle = option(IPPROTO_TCP, TCP_KEEPIDLE);
  const int interval = option(IPPROTO_TCP, TCP_KEEPINTVL);
  const int probes = option(IPPROTO_TCP, TCP_KEEPCNT);
  EXPECT_EQ(std::chrono::seconds(idle), kKeepAliveIdle);
  EXPECT_EQ(std::chrono::seconds(interval), kKeepAliveInterval);
  EXPECT_EQ(probes, kKeepAliveProbes);
  // A link that died silently is given up within about two minutes.
  EXPECT_LE(idle + interval * probes, 130);
  ::close(fd);
}

// A transport with neither a byte stream nor a direct send, as a message-based
// one is: each read yields one whole message, every byte goes through Write.
class MessageTransport final : public Transport {
 public:
  MessageTransport(asio::any_io_executor ex, std::vector<std::string> messages)
      : executor_(std::move(ex)), messages_(std::move(messages)), wait_(executor_, Clock::time_point::max()) {}

  const asio::any_io_executor& Executor() const override { return executor_; }
  const std::string& RemoteAddr() const override { return addr_; }
  bool MessageInput() const override { return true; }
  asio::awaitable<IoResult> ReadSome(std::span<char> buf) override {
    if (next_ < messages_.size()) {
      const std::string& m = messages_[next_++];
      const std::size_t n = std::min(m.size(), buf.size());
      std::copy_n(m.data(), n, buf.data());
      co_return IoResult{{}, n};
    }
    co_await wait_.async_wait(asio::as_tuple(asio::use_awaitable));  // until CancelRead
    co_return IoResult{net::ErrorCode(asio::error::operation_aborted), 0};
  }
  void CancelRead() override { wait_.cancel(); }
  asio::awaitable<IoResult> Write(const std::vector<asio::const_buffer>& buffers) override {
    std::size_t n = 0;
    std::lock_guard lock(mu_);
    for (const auto& b : buffers) {
      sent_.emplace_back(static_cast<const char*>(b.data()), b.size());
      n += b.size();
    }
    co_return IoResult{{}, n};
  }
  void CancelWrite() override {}
  asio::awaitable<void> Shutdown(Clock::time_point, Ending) override { co_return; }
  void Abort() override {}
  std::error_code Close() override { return {}; }

  std::vector<std::string> Sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  asio::any_io_executor executor_;
  std::vector<std::string> messages_;
  std::size_t next_ = 0;
  asio::steady_timer wait_;
  std::string addr_ = "message peer";
  std::mutex mu_;
  std::vector<std::string> sent_;  // one entry per delivery; guarded by mu_
};

TEST_F(ClientTest, MessagesAreLinesAndOutputGoesThroughTheWriterInOrder) {
  auto transport = std::make_unique<MessageTransport>(
      asio::make_strand(context_), std::vector<std::string>{"look", "say hi\n", std::string(600, 'x'), "quit"});
  MessageTransport& t = *transport;
  auto client = NewClient(std::move(transport), OptionsFromConfig({}), [this](std::weak_ptr<has::Writer> out) {
    return std::make_unique<FakeFrontend>(std::move(out), seen_, false);
  });
  client->Start();
  waitForLine("Connection closed: message peer");
  EXPECT_EQ(seenLines(), (std::vector<std::string>{"", "look\n", "say hi\n", "quit\n"}));
  std::string all;
  for (const auto& d : t.Sent()) all += d;
  EXPECT_EQ(all, wire("hello\n") + wire("ok\n") + wire("ok\n") + wire(kTooMuch) + goodbye());
}

// Output that others cause (writes from a thread of no context) to a peer that
// reads nothing: what would take the backlog past the cap is dropped and its
// writers are told, but the connection stays. The peer is told once, and its own
// command is answered after the backlog once it reads again.
TEST_F(ClientTest, OthersOutputPastTheCapIsDroppedAndTheConnectionStays) {
  Peer peer(port(), /*receiveBuffer=*/4096);
  auto client = serve();
  EXPECT_EQ(peer.Read(wire("hello\n").size()), wire("hello\n"));
  const std::string chunk = std::string(3999, 'o') + "\n";
  std::size_t kept = 0;
  std::error_code failed;
  for (int i = 0; i < 1000 && !failed; ++i) {
    failed = client->Write(chunk).error;
    if (!failed) ++kept;
  }
  const std::error_code full = net::ErrorCode(asio::error::no_buffer_space);
  EXPECT_EQ(failed, full);
  EXPECT_EQ(client->Write("later\n").error, full);
  EXPECT_FALSE(client->Error());

  peer.Send("mine\nquit\n");
  const std::string got = peer.ReadToClose();
  std::string want;
  for (std::size_t i = 0; i < kept; ++i) want += wire(chunk);
  want += wire(kOutputLostText) + wire("ok\n") + goodbye();
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  waitForLine("Output dropped for a client that is behind: " + peer.Addr());
  waitForLine("Connection ended by the player: " + peer.Addr());
  waitForLine("Connection closed: " + peer.Addr());
  EXPECT_EQ(ProcessLeases().InUse(), 0);
}

// One read takes in up to 512 bytes of commands, each of which may answer at
// length: the pause for the peer to take its answers comes between them, not
// only between reads, or one read's answers could pass the cap.
TEST_F(ClientTest, ManyCommandsWithLongAnswersInOneWriteAreAllAnswered) {
  Peer peer(port());
  serve();
  constexpr int kCommands = 300;
  std::string commands;
  for (int i = 0; i < kCommands; ++i) commands += "big\n";
  peer.Send(commands + "quit\n");
  const std::string got = peer.ReadToClose();
  std::size_t answers = 0;
  for (auto at = got.find(std::string(3999, 'b')); at != std::string::npos;
       at = got.find(std::string(3999, 'b'), at + 3999)) {
    ++answers;
  }
  EXPECT_EQ(answers, static_cast<std::size_t>(kCommands));
  EXPECT_TRUE(got.ends_with(goodbye()));
  waitForLine("Connection closed: " + peer.Addr());
  for (const auto& l : log_.Lines()) EXPECT_EQ(l.find("No buffer space"), std::string::npos) << l;
}

// Many threads write to connections whose peers read a little and then reset, or
// leave and read to the end: half of them from handlers of a context they run
// (their output goes out once each handler returns), half from no context at all
// (it goes to the socket at once). Every Write must return, every connection must
// close and give back its slot, and a peer that reads to the end must see each
// writer's lines whole and in the order written.
TEST_F(ClientTest, ConcurrentWritesAgainstResetsAndCloses) {
  constexpr int kRounds = 12;
  constexpr int kWriters = 6;
  constexpr int kLinesEach = 300;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const bool reset = round % 2 == 0;
    Peer peer(port());
    auto client = serve();
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([client, w] {
        const auto line = [&client, w](int k) {
          client->Write("w" + std::to_string(w) + " " + std::to_string(k) + "\n");
        };
        if (w % 2 == 1) {
          for (int k = 0; k < kLinesEach; ++k) line(k);
          return;
        }
        asio::io_context own(1);
        BindThread(own);
        // A few lines per handler, so that some go out together in one flush.
        for (int k = 0; k < kLinesEach; k += 3) {
          asio::post(own, [line, k] {
            for (int i = k; i < k + 3 && i < kLinesEach; ++i) line(i);
          });
        }
        own.run();
      });
    }
    std::string received = peer.Read(2000);
    if (reset) {
      peer.Reset();
    } else {
      peer.Send("quit\n");
      received += peer.ReadToClose();
    }
    for (auto& t : writers) t.join();
    waitForLine("Connection closed: " + peer.Addr());
    if (reset) continue;

    // Lines end in CRLF once folded; the greeting, the goodbye and lines cut off
    // by the close are not a writer's.
    std::vector<int> last(kWriters, -1);
    std::size_t pos = 0;
    while (pos < received.size()) {
      const std::size_t end = received.find("\r\n", pos);
      if (end == std::string::npos) break;
      const std::string line = received.substr(pos, end - pos);
      pos = end + 2;
      if (line.empty() || line[0] != 'w') continue;
      const auto blank = line.find(' ');
      ASSERT_NE(blank, std::string::npos) << line;
      const int w = std::stoi(line.substr(1, blank - 1));
      const int k = std::stoi(line.substr(blank + 1));
      ASSERT_TRUE(w >= 0 && w < kWriters) << line;
      EXPECT_GT(k, last[w]) << line;
      last[w] = k;
    }
  }
  EXPECT_EQ(ProcessLeases().InUse(), 0);
}

}  // namespace
}  // namespace comms::internal
