#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "text/fold.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

constexpr std::string_view kTooMuch = "\033[31m\nYou type too much.\n\033[35m>";

// The peer addresses of "Connection from: " log lines, in order.
std::vector<std::string> peers(Server& server) {
  std::vector<std::string> out;
  constexpr std::string_view kFrom = "Connection from: ";
  for (const auto& m : server.Messages()) {
    if (m.rfind(kFrom, 0) == 0) out.push_back(m.substr(kFrom.size()));
  }
  return out;
}

// The address of the n-th connection (from 0), once the server has logged it.
std::string peer(Server& server, std::size_t n) {
  for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
    const auto all = peers(server);
    if (all.size() > n) return all[n];
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "no connection " << n << " in the log";
  return "?";
}

int indexOf(const std::vector<std::string>& lines, std::string_view text) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == text) return static_cast<int>(i);
  }
  return -1;
}

TEST(Comms, GreetingAndAccountPromptArrive) {
  DataDir data;
  Server server({data.ConfigPath().string()});
  Client c(server.Port());
  EXPECT_EQ(c.ReadUntil(kPrompt), Greeting());
  EXPECT_NE(peer(server, 0).rfind("127.0.0.1:", 0), std::string::npos);
}

TEST(Comms, QuitAtTheAccountPromptSaysGoodbye) {
  DataDir data;
  Server server({data.ConfigPath().string()});
  Client c(server.Port());
  c.ReadUntil(kPrompt);
  c.Line("qUiT");
  EXPECT_EQ(c.ReadToClose(), Goodbye());
  const std::string addr = peer(server, 0);
  ASSERT_TRUE(server.WaitForLine("Connection closed: " + addr));
  const auto log = server.Messages();
  const int ended = indexOf(log, "Connection ended by the player: " + addr);
  EXPECT_GE(ended, 0);
  EXPECT_LT(ended, indexOf(log, "Connection closed: " + addr));
  EXPECT_EQ(indexOf(log, "Connection error"), -1);  // leaving is no error
}

TEST(Comms, NoSlotsTurnsEveryConnectionAway) {
  DataDir data("Server.MaxPlayers: 0\n");
  Server server({data.ConfigPath().string()});
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Client c(server.Port());
    EXPECT_EQ(c.ReadToClose(), Wire(kBusy) + Goodbye());
    const std::string addr = peer(server, i);
    ASSERT_TRUE(server.WaitForLine("Connection closed: " + addr));
    EXPECT_GE(indexOf(server.Messages(), "Connection error: Server Full, " + addr), 0);
  }
}

TEST(Comms, BusyUntilAPlayerLeavesAndRefusalsKeepNoSlot) {
  DataDir data("Server.MaxPlayers: 2\n");
  Server server({data.ConfigPath().string()});
  Client a(server.Port());
  EXPECT_EQ(a.ReadUntil(kPrompt), Greeting());
  Client b(server.Port());
  EXPECT_EQ(b.ReadUntil(kPrompt), Greeting());
  {
    Client refused(server.Port());
    EXPECT_EQ(refused.ReadToClose(), Wire(kBusy) + Goodbye());
  }
  ASSERT_TRUE(server.WaitForLine("Connection closed: " + peer(server, 2)));

  a.Line("quit");
  EXPECT_EQ(a.ReadToClose(), Goodbye());
  ASSERT_TRUE(server.WaitForLine("Connection closed: " + peer(server, 0)));

  // One slot is free again, and only one: the refused connection gave none back.
  // The slot returns just after "Connection closed" is logged, so a newcomer may
  // still be turned away for a moment; refusals take no slot, so trying again is
  // harmless.
  std::unique_ptr<Client> d;
  std::optional<std::string> greeted;
  for (int attempt = 0; attempt < 50 && !greeted; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(20ms);
    d = std::make_unique<Client>(server.Port());
    greeted = d->TryReadUntil(kPrompt);
  }
  ASSERT_TRUE(greeted);
  EXPECT_EQ(*greeted, Greeting());
  Client e(server.Port());
  EXPECT_EQ(e.ReadToClose(), Wire(kBusy) + Goodbye());
}

TEST(Comms, LinesUpTo511BytesPassLongerOnesAreRefused) {
  DataDir data;
  Server server({data.ConfigPath().string()});
  Client c(server.Port());
  c.ReadUntil(kPrompt);

  c.Line(std::string(512, 'x'));
  EXPECT_EQ(c.ReadUntil(kPrompt), Wire(kTooMuch));
  // A line of several buffers is refused once, and what follows its line feed in
  // the same read is the next line.
  c.Send(std::string(3000, 'y') + "\n" + std::string(511, 'z') + "\n");
  EXPECT_EQ(c.ReadUntil(kPrompt), Wire(kTooMuch));
  const std::string reply = c.ReadUntil(kPrompt);
  EXPECT_NE(reply.find(kPasswordPrompt), std::string::npos) << reply;
}

TEST(Comms, BackspacesEditTheLine) {
  struct Case {
    const char* name;
    std::string typed;
    bool quits;
  };
  const Case cases[] = {
      {"ASCII", "QUIX\bT\n", true},
      {"leading backspace", "\bquit\n", true},
      {"several", "abc\b\b\bquit\n", true},
      {"two-byte character", "quit\xC3\xA9\b\n", true},
      {"letter with combining accent", "quite\xCC\x81\b\n", true},
      {"DEL is not a backspace", "quitt\x7f\n", false},
  };
  DataDir data;
  Server server({data.ConfigPath().string()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(server.Port());
    client.ReadUntil(kPrompt);
    client.Send(c.typed);
    if (c.quits) {
      EXPECT_EQ(client.ReadToClose(), Goodbye());
    } else {
      const std::string reply = client.ReadUntil(kPrompt);
      EXPECT_NE(reply.find(kPasswordPrompt), std::string::npos) << reply;
    }
  }
}

TEST(Comms, IdlePeerIsTerminated) {
  DataDir data("Server.IdleTimeout: 1s\n");
  Server server({data.ConfigPath().string()});
  Client c(server.Port());
  EXPECT_EQ(c.ReadUntil(kPrompt), Greeting());
  EXPECT_EQ(c.ReadToClose(), Wire("\n") + Wire(kIdle) + Goodbye());
  const std::string addr = peer(server, 0);
  ASSERT_TRUE(server.WaitForLine("Connection closed: " + addr));
  EXPECT_GE(indexOf(server.Messages(), "Connection error: read timed out, " + addr), 0);
}

// What a player hears of someone else's doing: one delivery with the prompt.
std::string heard(const std::string& message) { return Delivered("\033[0m\n" + message + "\n"); }

TEST(Comms, IdlePlayerIsTakenOutOfTheWorldFirst) {
  // Bob is in the world first and keeps busy; Ann enters and falls silent, so her
  // time runs out while he is there to see her go, however slow the build.
  DataDir data("Server.IdleTimeout: 3s\n");
  Server server({data.ConfigPath().string()});
  Client bob(server.Port());
  EnterWorld(bob, "Bob");
  Client ann(server.Port());
  EnterWorld(ann, "Ann");

  const std::string farewell = heard("\033[33mAnn gives a strangled cry of 'Bye Bye', slowly fades away and is gone.");
  std::string seen;
  for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
    bob.Line("");  // a blank line keeps Bob's connection from idling
    const std::string delivery = bob.ReadUntil(kPrompt);
    if (delivery == farewell) {
      seen = delivery;
      break;
    }
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_EQ(seen, farewell);
  EXPECT_EQ(ann.ReadToClose(), Wire("\n") + Wire("\033[32mYou leave this world behind.\n") + Wire(kIdle) + Goodbye());
  const std::string addr = peer(server, 1);
  ASSERT_TRUE(server.WaitForLine("Connection closed: " + addr));
  EXPECT_GE(indexOf(server.Messages(), "Connection error: read timed out, " + addr), 0);
}

TEST(Comms, PeerThatHangsUpIsOnlyLogged) {
  DataDir data;
  Server server({data.ConfigPath().string()});
  Client c(server.Port());
  c.ReadUntil(kPrompt);
  c.Close();
  const std::string addr = peer(server, 0);
  ASSERT_TRUE(server.WaitForLine("Connection closed: " + addr));
  const auto log = server.Messages();
  const int dropped = indexOf(log, "Connection dropped by remote client: " + addr);
  EXPECT_GE(dropped, 0);
  EXPECT_LT(dropped, indexOf(log, "Connection closed: " + addr));
  for (const auto& m : log) EXPECT_EQ(m.find("Connection error:"), std::string::npos) << m;
}

// A peer that sends but never reads. Its receive buffer is small so that the
// server's output backs up soon; its sends give up instead of blocking.
class SilentPeer {
 public:
  explicit SilentPeer(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const timeval patience{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ADD_FAILURE() << "connect: " << std::strerror(errno);
    }
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    addr_ = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
  }
  ~SilentPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  const std::string& Addr() const { return addr_; }
  // Ends the connection with a reset, dropping whatever is unread.
  void Reset() {
    const linger now{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd_);
    fd_ = -1;
  }
  // Sends what the server takes, up to the first failure: a server that cut the
  // peer off makes later sends fail, which is expected here.
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string addr_;
};

TEST(Comms, PeerThatNeverReadsStallsOnlyItselfUntilTheWriteDeadline) {
  DataDir data("Server.IdleTimeout: 2s\n");
  Server server({data.ConfigPath().string()});
  const std::uint16_t port = server.Port();

  // Blank lines alternate between two prompts, each a few hundred bytes of
  // output: far more than every buffer between the server and the peer holds.
  SilentPeer stuck(port);
  stuck.Send(std::string(20000, '\n'));
  {
    Client other(port);
    EXPECT_EQ(other.ReadUntil(kPrompt), Greeting());
    other.Line("quit");
    EXPECT_EQ(other.ReadToClose(), Goodbye());
  }
  // The server stopped reading the peer's input instead of piling up its answers,
  // so the cap was never reached; the write that cannot finish ends it.
  ASSERT_TRUE(server.WaitForLine("Connection error: write timed out, " + stuck.Addr()));
  ASSERT_TRUE(server.WaitForLine("Connection closed: " + stuck.Addr()));
  EXPECT_EQ(indexOf(server.Messages(), "Connection error: No buffer space available, " + stuck.Addr()), -1);
}

TEST(Comms, ManyCommandsInOneWriteAreAllAnswered) {
  DataDir data;
  Server server({data.ConfigPath().string()});
  Client ann(server.Port());
  EnterWorld(ann, "Ann");
  constexpr int kLooks = 2000;
  std::string looks;
  for (int i = 0; i < kLooks; ++i) looks += "look\n";
  // Sent from a thread of its own: the server reads only as fast as its answers
  // are taken, so one thread could not do both.
  std::thread sender([&] { ann.Send(looks); });
  int answered = 0;
  for (; answered < kLooks; ++answered) {
    const auto answer = ann.TryReadUntil(kPrompt);
    if (!answer) break;
    if (answer->find("The Void") == std::string::npos) ADD_FAILURE() << *answer;
  }
  sender.join();
  EXPECT_EQ(answered, kLooks);
  ann.Line("quit");
  ann.ReadUntil(kPrompt);
  EXPECT_EQ(indexOf(server.Messages(), "Connection error: No buffer space available, " + peer(server, 0)), -1);
}

TEST(Comms, ResetWhileOutputIsQueuedClosesAtOnce) {
  // With an hour's deadline, a close that waited for the stuck writer would never
  // be seen here; slots that were not given back would turn the last peer away.
  constexpr int kPeers = 20;
  DataDir data("Server.IdleTimeout: 1h\nServer.MaxPlayers: " + std::to_string(kPeers) + "\n");
  Server server({data.ConfigPath().string()});
  const std::uint16_t port = server.Port();
  std::vector<std::unique_ptr<SilentPeer>> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(std::make_unique<SilentPeer>(port));
    peers.back()->Send(std::string(400, '\n'));
  }
  for (auto& p : peers) ASSERT_TRUE(server.WaitForLine("Connection from: " + p->Addr()));
  // Time for the server to answer the input: far more than the peers take, so
  // most of it is queued when they reset. Without the pause the resets still
  // have to close promptly; the pause only makes the queued case the usual one.
  std::this_thread::sleep_for(200ms);
  for (auto& p : peers) p->Reset();
  for (auto& p : peers) EXPECT_TRUE(server.WaitForLine("Connection closed: " + p->Addr())) << p->Addr();
  for (int i = 0; i < kPeers; ++i) {
    SCOPED_TRACE(i);
    Client c(port);
    EXPECT_EQ(c.ReadUntil(kPrompt), Greeting());
  }
}

// Settings written as the whole configuration file (DataDir's own has a host).
void writeConfig(const DataDir& data, std::string_view settings) {
  data.Write("config.zam", std::string(settings) + "Stats.Rate: 0s\n%%\n");
}

TEST(Comms, ListenerFailuresEndTheProcess) {
  const TakenPort taken;
  const std::string takenPort = taken.Port();

  struct Case {
    std::string settings, line;
  };
  const Case cases[] = {
      {"Server.Host: 127.0.0.1\nServer.Port: " + takenPort + "\n",
       "Error setting up listener: 127.0.0.1:" + takenPort +
           ": Address already in use; set by Server.Host and Server.Port"},
      {"Server.Host: 127.0.0.1\nServer.Port: abc\n", "Error resolving local address: 127.0.0.1:abc: "},
      {"Server.Host: 127.0.0.1\nServer.Port: abc\n", "; set by Server.Host and Server.Port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    DataDir data;
    writeConfig(data, c.settings);
    Server server({data.ConfigPath().string()});
    EXPECT_TRUE(server.WaitForLine(c.line));
    const auto status = server.Wait();
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
  }
}

TEST(Comms, EmptyHostListensOnEveryAddress) {
  DataDir data;
  writeConfig(data, "Server.Host:\nServer.Port: 0\n");
  Server server({data.ConfigPath().string()});
  const auto line = server.WaitForLine("Accepting connections on: ");
  ASSERT_TRUE(line);
  const std::string bound = StripPrefix(*line);
  EXPECT_TRUE(bound.rfind("Accepting connections on: [::]:", 0) == 0 ||
              bound.rfind("Accepting connections on: 0.0.0.0:", 0) == 0)
      << bound;
  Client c(server.Port());  // over 127.0.0.1
  EXPECT_EQ(c.ReadUntil(kPrompt), Greeting());
  // An IPv4 peer is logged with its IPv4 address, also on a listener for both families.
  const std::string addr = peer(server, 0);
  EXPECT_EQ(addr.rfind("127.0.0.1:", 0), 0u) << addr;
}

}  // namespace
}  // namespace e2e
