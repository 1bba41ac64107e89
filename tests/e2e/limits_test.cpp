#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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

std::string turnedAway() { return Wire(kBusy) + Goodbye(); }

// The seconds of a logged duration such as "1m2.5s" or "300ms".
double seconds(std::string_view text) {
  double total = 0;
  while (!text.empty()) {
    std::size_t used = 0;
    const double v = std::stod(std::string(text), &used);
    text.remove_prefix(used);
    const std::size_t unit = text.find_first_of("0123456789");
    const std::string_view name = text.substr(0, unit);
    text.remove_prefix(name.size());
    const double scale = name == "h" ? 3600 : name == "m" ? 60 : name == "s" ? 1 : name == "ms" ? 1e-3 : 1e-6;
    total += v * scale;
  }
  return total;
}

// Counts lines, not occurrences: a line that holds text twice adds one.
std::size_t countContaining(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [text](const std::string& l) { return l.find(text) != l.npos; }));
}

// Waits until the log holds at least n lines containing text.
bool waitForCount(Server& server, std::string_view text, std::size_t n) {
  // Fetches the log anew each round, as lines are still arriving; when kPatience runs out the
  // caller gets false instead of a hang.
  for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
    if (countContaining(server.Messages(), text) >= n) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(Limits, OutOfDescriptorsNewcomersAreTurnedAwayWithoutFloodingTheLogAndServedOnceSomeFree) {
  DataDir data;
  const unsigned limit = 3 * Processors() + 64;
  Server server({data.ConfigPath().string()}, {}, limit);
  const std::uint16_t port = server.Port();
  // The default 1,024 slots do not fit: the log says so at start-up.
  EXPECT_TRUE(server.WaitForLine("The open-file limit leaves room for about "));

  std::vector<std::unique_ptr<Client>> served;
  int away = 0;
  const auto start = Clock::now();
  for (unsigned i = 0; i < limit && away < 5; ++i) {
    auto c = std::make_unique<Client>(port);
    if (const auto first = c->TryReadUntil(kPrompt)) {
      EXPECT_EQ(*first, Greeting());
      served.push_back(std::move(c));
    } else {
      EXPECT_EQ(c->ReadToClose(), turnedAway());
      ++away;
    }
  }
  ASSERT_EQ(away, 5);
  const auto burstSeen = Clock::now() - start;
  ASSERT_GE(served.size(), 3u);
  // Those already in are still served.
  served.front()->Line("");
  EXPECT_NE(served.front()->ReadUntil(kPrompt).find(kNewAccountPrompt), std::string::npos);

  // One line for the whole burst, beside each turned-away connection's own.
  auto log = server.Messages();
  EXPECT_EQ(countContaining(log, "Error accepting connection: Too many open files"), 1u);
  EXPECT_EQ(countContaining(log, "Connection error: Too many open files, "), 5u);
  EXPECT_LT(log.size(), 40 + 6 * (served.size() + 5));

  for (int i = 0; i < 3; ++i) {
    const std::string addr = served.back()->Addr();
    served.back()->Close();
    served.pop_back();
    ASSERT_TRUE(server.WaitForLine("Connection closed: " + addr));
  }
  // The next player comes a while after the descriptors did: the closing line
  // tells how long the outage lasted, not how long until someone came.
  std::this_thread::sleep_for(5s);
  Client next(port);
  EXPECT_EQ(next.ReadUntil(kPrompt), Greeting());
  const auto again = server.WaitForLine("Accepting again after ");
  ASSERT_TRUE(again);
  const auto in = again->find(" in ");
  const auto end = again->find(';', in);
  ASSERT_NE(end, std::string::npos) << *again;
  // From the first failure to the retry after the last, which waits 1 s at most.
  EXPECT_LT(seconds(std::string_view(*again).substr(in + 4, end - in - 4)),
            std::chrono::duration<double>(burstSeen).count() + 1.5)
      << *again;
  log = server.Messages();
  EXPECT_EQ(countContaining(log, "Error accepting connection: "), 1u);
}

TEST(Limits, PeersThatResetAtOnceAreLoggedWithTheirAddress) {
  constexpr int kPeers = 300;
  DataDir data;
  Server server({data.ConfigPath().string()});
  const std::uint16_t port = server.Port();
  for (int i = 0; i < kPeers; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lingering on with a timeout of zero makes close() reset the connection instead of ending it
    // in the normal way, so a peer may be gone before the server gets to it.
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  ASSERT_TRUE(waitForCount(server, "Connection closed: ", kPeers));
  std::size_t from = 0;
  for (const auto& m : server.Messages()) {
    for (const std::string_view prefix : {"Connection from: ", "Connection closed: "}) {
      if (m.rfind(prefix, 0) != 0) continue;
      // Adds one for a "Connection from" line and nothing for a "Connection closed" line, so the
      // total can be compared with kPeers.
      from += prefix == "Connection from: ";
      EXPECT_EQ(m.rfind(std::string(prefix) + "127.0.0.1:", 0), 0u) << m;
    }
  }
  EXPECT_EQ(from, static_cast<std::size_t>(kPeers));
}

TEST(Limits, ConnectionsPerAddressAreCountedByIPAlone) {
  DataDir data("Server.MaxPerAddress: 2\nServer.MaxPlayers: 3\n");
  Server server({data.ConfigPath().string()});
  const std::uint16_t port = server.Port();
  Client a(port);
  EXPECT_EQ(a.ReadUntil(kPrompt), Greeting());
  Client b(port);
  EXPECT_EQ(b.ReadUntil(kPrompt), Greeting());
  {
    Client third(port);
    const std::string addr = third.Addr();
    EXPECT_EQ(third.ReadToClose(), turnedAway());
    EXPECT_TRUE(server.WaitForLine("Connection error: Too many connections from this address, " + addr));
    ASSERT_TRUE(server.WaitForLine("Connection closed: " + addr));
  }
  // Another address has room, and the last slot: the refusal kept none.
  Client other(port, "127.0.0.2");
  EXPECT_EQ(other.ReadUntil(kPrompt), Greeting());

  const std::string addr = a.Addr();
  a.Line("quit");
  EXPECT_EQ(a.ReadToClose(), Goodbye());
  ASSERT_TRUE(server.WaitForLine("Connection closed: " + addr));
  // The count is given back just after "Connection closed" is logged; a refusal
  // keeps nothing, so trying again is harmless.
  std::optional<std::string> greeted;
  // Each refused attempt is dropped before the next. The pauses add up to at most 49 x 20 ms, just
  // under a second.
  for (int attempt = 0; attempt < 50 && !greeted; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(20ms);
    Client again(port);
    greeted = again.TryReadUntil(kPrompt);
  }
  ASSERT_TRUE(greeted);
  EXPECT_EQ(*greeted, Greeting());
}

TEST(Limits, LoginTimeoutClosesWhoeverHasNotLoggedInWithTheIdleTexts) {
  DataDir data("Login.Timeout: 3s\n");
  Server server({data.ConfigPath().string()});
  const std::uint16_t port = server.Port();
  // The player connects first: once the silent peer is closed, the player's time
  // is up too.
  Client player(port);
  player.ReadUntil(kPrompt);
  // These six answers must be through within the 3 seconds. They leave the player logged in but
  // not yet in the world, which the "1" at the end enters.
  for (const char* line : {"", "account of Ann", "the password", "the password", "Ann", "female"}) {
    player.Line(line);
    player.ReadUntil(kPrompt);
  }
  Client silent(port);
  const std::string addr = silent.Addr();
  EXPECT_EQ(silent.ReadUntil(kPrompt), Greeting());
  EXPECT_EQ(silent.ReadToClose(), Wire("\n") + Wire(kIdle) + Goodbye());
  EXPECT_TRUE(server.WaitForLine("Connection error: login timed out, " + addr));

  player.Line("1");
  EXPECT_NE(player.ReadUntil(kPrompt).find("The Void"), std::string::npos);
}

}  // namespace
}  // namespace e2e
