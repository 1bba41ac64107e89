#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "mssp_rules.hpp"
#include "testing.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using webtest::Exchange;
using webtest::Get;
using webtest::Upgrade;
using webtest::WsClient;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The web listener's port, kept free from before the configuration is written.
struct WebPort {
  webtest::ReservedPort port;
  std::uint16_t Web() const { return port.Port(); }
};

// A data directory with the shipped play page in www/ and the web listener on
// a port of its own.
struct WebData : WebPort, DataDir {
  explicit WebData(std::string_view extraSettings = "")
      : DataDir("Web.Port: " + std::to_string(Web()) + "\n" + std::string(extraSettings)) {
    fs::copy(fs::path(HEARTH_SOURCE_DIR) / "data/www", Path() / "www", fs::copy_options::recursive);
  }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(Web()); }
};

// The close sequence's last two writes, one message each.
const std::string kGoodbye = "\033[33m\r\nBye bye...\r\n\r\n|\033[0m";

// Whether something accepts connections on 127.0.0.1:port.
bool listening(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::string wire(const std::string& delivery) { return Delivered(delivery); }
std::string plain(const std::string& text) { return wire("\033[0m" + text + "\n"); }
std::string then(const std::string& colored, const std::string& text) { return wire(colored + "\n" + text + "\n"); }
std::string heard(const std::string& message) { return wire("\033[0m\n" + message + "\n"); }

std::string hall(const std::string& other = "") {
  return wire("\033[36mThe great hall\033[0m\nA long hall with a high roof.\n\n" +
              (other.empty() ? "" : "\033[32mYou see " + other + " here.\n\n") +
              "\033[36mThe only exit you can see from here is north.\n");
}

// One line from the page and the messages that answer it, exactly.
void expect(WsClient& c, std::string_view line, const std::vector<std::string>& messages) {
  c.Send(line);
  for (const auto& want : messages) {
    EXPECT_EQ(c.Read(), want) << "after " << ::testing::PrintToString(std::string(line));
  }
}

// Takes a browser player from the greeting into the world, each step's
// messages exactly as the page gets them.
void enterWorld(WsClient& c, const std::string& name, const std::string& view) {
  EXPECT_EQ(c.Read(), plain("\n" + kAccountPrompt));
  expect(c, "", {plain(kExplain + "\n" + kNewAccountPrompt)});
  // Hidden input is said outright, in a message before the prompt that asks for
  // it; the page shows no line of its own for the hidden line, so none is added.
  expect(c, "account of " + name, {kWillEcho, plain(kNewPasswordPrompt)});
  expect(c, "the password", {plain(kConfirmPrompt)});
  expect(c, "the password", {kWontEcho, plain(kNamePrompt)});
  expect(c, name, {plain("Would you like " + name + " to be male or female?")});
  expect(c, "female", {then("\033[32mWelcome " + name + "!\033[0m", kMenu)});
  expect(c, "1", {view});
}

// The page tells its window as a telnet client does, NAWS in a binary message,
// on connecting and on every resize; the server folds to it, the greeting too.
TEST(WebE2E, ThePageTellsItsWidthAndTheServerFoldsToIt) {
  WebData data("Telnet.Negotiate: true\n");
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
  WsClient c(data.Web());
  ASSERT_EQ(c.Handshake(data.Origin()), 101);
  const auto naws = [](int cols, int rows) {
    return std::string{'\xff',
                       '\xfa',
                       31,
                       static_cast<char>(cols >> 8),
                       static_cast<char>(cols & 255),
                       static_cast<char>(rows >> 8),
                       static_cast<char>(rows & 255),
                       '\xff',
                       '\xf0'};
  };
  c.Send("\xff\xfb\x1f" + naws(40, 30), true);
  // The answer to WILL NAWS first, then the greeting folded at 40.
  EXPECT_EQ(c.ReadUntil(kAccountPrompt.substr(kAccountPrompt.size() - 7)),
            "\xff\xfd\x1f|" + text::Fold("\033[0m\n" + kAccountPrompt + "\n\033[35m>", 40));
  c.Send(naws(100, 30), true);  // a resize: no line, no answer
  c.Send("");
  EXPECT_EQ(c.Read(), text::Fold("\033[0m" + kExplain + "\n" + kNewAccountPrompt + "\n\033[35m>", 100));
}

TEST(WebE2E, OffUnlessAPortIsSet) {
  DataDir data;
  Server server({data.ConfigPath().string()});
  Client c(server.Port());
  c.ReadUntil(kPrompt);  // players are served as ever
  for (const auto& m : server.Messages()) {
    EXPECT_EQ(m.find("web"), std::string::npos) << m;
    EXPECT_EQ(m.find("TLS"), std::string::npos) << m;
  }
}

TEST(WebE2E, ServesThePageAndNothingElse) {
  WebData data;
  Server server({data.ConfigPath().string()});
  const auto port = data.Web();
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on: http://127.0.0.1:" + std::to_string(port)));

  auto r = Exchange(port, Get(port, "/"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.fields["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(r.body, readFile(data.Path() / "www/index.html"));
  for (const auto& [file, type] :
       {std::pair{"terminal.js", "text/javascript; charset=utf-8"},
        std::pair{"app.js", "text/javascript; charset=utf-8"}, std::pair{"style.css", "text/css; charset=utf-8"}}) {
    SCOPED_TRACE(file);
    r = Exchange(port, Get(port, std::string("/") + file));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.fields["content-type"], type);
    EXPECT_EQ(r.body, readFile(data.Path() / "www" / file));
  }
  // The data directory around the page stays private.
  for (const char* target : {"/nothing.html", "/../config.zam", "/%2e%2e/config.zam", "/www/index.html"}) {
    EXPECT_EQ(Exchange(port, Get(port, target)).status, 404) << target;
  }
  EXPECT_EQ(Exchange(port, Get(port, "/", "Content-Length: 0\r\n", "DELETE")).status, 405);
  // HEAD gets the header alone, whatever the answer.
  r = Exchange(port, Get(port, "/nothing.html", "", "HEAD"));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.fields["content-length"], "11");
  EXPECT_EQ(r.body, "");
  r = Exchange(port, Get(port, "/", "X-Filler: " + std::string(10000, 'x') + "\r\n"));
  EXPECT_EQ(r.status, 431);
  EXPECT_TRUE(server.WaitForLine("Web request header too large, closing: 127.0.0.1:"));
}

// Out of descriptors, the web listener pauses between accepts instead of
// failing again at once: one log line for the burst; a browser that waited in
// the backlog is answered once a descriptor is free, and served the page once
// there are enough.
TEST(WebE2E, OutOfDescriptorsTheWebListenerWaitsAndThenServes) {
  WebData data;
  const unsigned limit = 3 * Processors() + 64;
  Server server({data.ConfigPath().string()}, {}, limit);
  const std::uint16_t telnet = server.Port();
  const auto web = data.Web();
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on: "));

  // Telnet players take the descriptors until one is turned away as busy.
  std::vector<std::unique_ptr<Client>> players;
  for (unsigned i = 0; i < limit; ++i) {
    auto c = std::make_unique<Client>(telnet);
    if (!c->TryReadUntil(kPrompt)) break;
    players.push_back(std::move(c));
  }
  ASSERT_GE(players.size(), 6u);
  ASSERT_LT(players.size(), limit);

  Client browser(web);
  browser.Send(Get(web, "/"));
  ASSERT_TRUE(server.WaitForLine("Error accepting web connection: Too many open files"));
  // Through a second of back-off the loop fails a few times more, silently.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto failures = [&] {
    const auto log = server.Messages();
    return std::count_if(log.begin(), log.end(),
                         [](const std::string& l) { return l.find("Error accepting web connection") != l.npos; });
  };
  EXPECT_EQ(failures(), 1);

  // One descriptor back: the listener takes the browser at its next try, but
  // the page file then finds none, and a file that cannot be opened for now is
  // no "not found": the browser is asked to come again. (If the telnet
  // listener's spare was out that moment, two were free and the page came.)
  const auto freeOne = [&] {
    const std::string addr = players.back()->Addr();
    players.back()->Close();
    players.pop_back();
    ASSERT_TRUE(server.WaitForLine("Connection closed: " + addr));
  };
  freeOne();
  const std::string first = browser.ReadToClose();
  EXPECT_TRUE(server.WaitForLine("Accepting web connections again after "));
  if (first.find("HTTP/1.1 200 OK") == std::string::npos) {
    EXPECT_EQ(first.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << first;
    EXPECT_NE(first.find("\r\nRetry-After: 1\r\n"), std::string::npos) << first;
    EXPECT_TRUE(server.WaitForLine("Web page file could not be opened (Too many open files): 127.0.0.1:"));
  }

  // Enough for a browser, its page file and the telnet listener's spare.
  for (int i = 0; i < 5; ++i) freeOne();
  Client again(web);
  again.Send(Get(web, "/"));
  EXPECT_NE(again.ReadUntil("</html>").find("HTTP/1.1 200 OK"), std::string::npos);
}

TEST(WebE2E, WebSocketEndpointChecksTheOriginFirst) {
  WebData data("Web.Origins: https://play.example.org\n");
  Server server({data.ConfigPath().string()});
  const auto port = data.Web();
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
  struct Case {
    std::string origin;
    int status;
  };
  const Case cases[] = {
      {"https://evil.example", 403},     {"null", 403}, {data.Origin(), 101},
      {"https://play.example.org", 101}, {"", 101},  // a MUD client, not a browser
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    WsClient ws(port);
    EXPECT_EQ(ws.Handshake(c.origin), c.status);
    if (c.status == 101) {
      EXPECT_EQ(ws.Read(), plain("\n" + kAccountPrompt));
    }
  }
  EXPECT_TRUE(server.WaitForLine("Web socket refused, origin \"https://evil.example\" not allowed: 127.0.0.1:"));
  EXPECT_EQ(Exchange(port, Get(port, "/ws")).status, 426);
}

// A player in the browser and one on telnet meet: every message the page gets,
// exactly, and what the telnet player hears of it.
TEST(WebE2E, AWholeSessionInTheBrowser) {
  WebData data;
  data.Write("zones/test.zam", kHallAndYard);
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Loaded test.zam: Testing Grounds (TEST)"));
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
  Client bob(server.Port());
  EnterWorld(bob, "Bob");

  WsClient ann(data.Web());
  ASSERT_EQ(ann.Handshake(data.Origin()), 101);
  EXPECT_EQ(ann.Subprotocol(), "terminal.mudstandards.org");
  EXPECT_TRUE(server.WaitForLine("Connection from: " + ann.Addr()));
  enterWorld(ann, "Ann", hall("Bob"));
  EXPECT_EQ(bob.ReadUntil(kPrompt),
            heard("\033[32mThere is a cloud of smoke from which Ann emerges coughing and spluttering."));

  expect(ann, "look", {hall("Bob")});
  EXPECT_EQ(bob.ReadUntil(kPrompt), heard("\033[33mAnn starts looking around."));
  // Backspaces edit the line as they do over telnet.
  expect(ann, "say hello Bobb\b", {wire("\033[32mYou say: hello Bob\n")});
  EXPECT_EQ(bob.ReadUntil(kPrompt), heard("\033[33mAnn says: hello Bob"));
  bob.Line("say hello Ann");
  bob.ReadUntil(kPrompt);
  EXPECT_EQ(ann.Read(), heard("\033[33mBob says: hello Ann"));
  expect(ann, "n",
         {wire("\033[36mThe yard\033[0m\nA muddy yard.\n\n\033[36mThe only exit you can see from here is south.\n")});
  EXPECT_EQ(bob.ReadUntil(kPrompt), heard("\033[33mYou see Ann go north."));
  expect(ann, "quit", {text::Fold("\033[32mYou leave this world behind.\n", 80), wire("\033[0m" + kMenu + "\n")});
  ann.Send("0");
  EXPECT_EQ(ann.ReadToClose(), kGoodbye);
  EXPECT_EQ(ann.CloseCode(), 1000);
  EXPECT_TRUE(server.WaitForLine("Connection ended by the player: " + ann.Addr()));
  EXPECT_TRUE(server.WaitForLine("Connection closed: " + ann.Addr()));
}

// The line rules of telnet hold within a message, and an empty message is an
// empty line.
TEST(WebE2E, EachMessageIsOneLine) {
  WebData data;
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
  WsClient c(data.Web());
  ASSERT_EQ(c.Handshake(data.Origin()), 101);
  c.Read();
  const std::string tooMuch = text::Fold("\033[31m\nYou type too much.\n\033[35m>", 80);
  expect(c, std::string(512, 'x'), {tooMuch});
  expect(c, std::string(511, 'x'), {kWillEcho, plain(kPasswordPrompt)});
  expect(c, "", {kWontEcho, then("\033[33mLogin cancelled.\n\033[0m", kAccountPrompt)});
  expect(c, "", {plain(kExplain + "\n" + kNewAccountPrompt)});
  // A line feed within a message ends a line there; binary messages count as text.
  c.Send("\n\n", true);
  EXPECT_EQ(c.Read(), then("\033[33mAccount creation cancelled.\n\033[0m", kAccountPrompt));
  EXPECT_EQ(c.Read(), plain(kExplain + "\n" + kNewAccountPrompt));
  // Telnet commands alone are no line; without negotiation they are refused.
  c.Send("\xff\xfd\x19", true);  // IAC DO EOR
  EXPECT_EQ(c.Read(), "\xff\xfc\x19");
  expect(c, "", {then("\033[33mAccount creation cancelled.\n\033[0m", kAccountPrompt)});
  c.Close();
  EXPECT_TRUE(server.WaitForLine("Connection dropped by remote client: " + c.Addr()));
}

TEST(WebE2E, WithNegotiationThePageIsOfferedNothing) {
  WebData data("Telnet.Negotiate: true\n");
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
  WsClient c(data.Web());
  ASSERT_EQ(c.Handshake(data.Origin()), 101);
  // No offers, and no go-ahead after the prompts: where a message ends is where
  // the prompt ends.
  EXPECT_EQ(c.Read(), plain("\n" + kAccountPrompt));
  expect(c, "the account of Ann", {kWillEcho, plain(kPasswordPrompt)});
  expect(c, "", {kWontEcho, then("\033[33mLogin cancelled.\n\033[0m", kAccountPrompt)});
  // Asked for, negotiation is answered as over telnet.
  c.Send("\xff\xfd\x19", true);  // IAC DO EOR
  EXPECT_EQ(c.Read(), "\xff\xfb\x19");
  expect(c, "", {plain(kExplain + "\n" + kNewAccountPrompt) + "\xff\xef"});
}

// Each of these ends a WebSocket as it ends a telnet connection, with the close
// code that tells the page whether to come back by itself.
TEST(WebE2E, BusyIdleAndShutdownOverWebSocket) {
  {
    WebData data("Server.MaxPlayers: 1\n");
    Server server({data.ConfigPath().string()});
    ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
    Client holder(server.Port());
    holder.ReadUntil(kPrompt);
    WsClient c(data.Web());
    ASSERT_EQ(c.Handshake(data.Origin()), 101);
    EXPECT_EQ(c.ReadToClose(), "\033[31m\r\nServer too busy. Please come back in a short while.\r\n|" + kGoodbye);
    EXPECT_EQ(c.CloseCode(), 1013);
    EXPECT_TRUE(server.WaitForLine("Connection error: Server Full, " + c.Addr()));
  }
  {
    WebData data("Server.IdleTimeout: 1s\n");
    Server server({data.ConfigPath().string()});
    ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
    WsClient c(data.Web());
    ASSERT_EQ(c.Handshake(data.Origin()), 101);
    EXPECT_EQ(c.Read(), plain("\n" + kAccountPrompt));
    EXPECT_EQ(c.ReadToClose(), "\r\n|\033[31m\r\nIdle connection terminated by server.\r\n|" + kGoodbye);
    EXPECT_EQ(c.CloseCode(), 1000);
    EXPECT_TRUE(server.WaitForLine("Connection closed: " + c.Addr()));
  }
  {
    WebData data;
    Server server({data.ConfigPath().string()});
    ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
    WsClient c(data.Web());
    ASSERT_EQ(c.Handshake(data.Origin()), 101);
    EXPECT_EQ(c.Read(), plain("\n" + kAccountPrompt));
    server.Signal(SIGTERM);
    EXPECT_EQ(c.ReadToClose(), "\033[31m\r\nThe server is shutting down.\r\n|" + kGoodbye);
    EXPECT_EQ(c.CloseCode(), 1001);
    EXPECT_EQ(server.Wait(), 0);
  }
}

// A client that breaks a rule of the endpoint ends as a connection whose socket
// failed: the close code says which rule, and the log names it once.
TEST(WebE2E, AMessageTooBigEndsTheConnection) {
  WebData data;
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
  WsClient c(data.Web());
  ASSERT_EQ(c.Handshake(data.Origin()), 101);
  c.Read();
  c.Send(std::string(5000, 'x'));
  EXPECT_EQ(c.ReadToClose(), "");
  EXPECT_EQ(c.CloseCode(), 1009);
  ASSERT_TRUE(server.WaitForLine("Connection closed: " + c.Addr()));
  int errors = 0;
  for (const auto& m : server.Messages()) {
    if (m.find(c.Addr()) != std::string::npos && m.starts_with("Connection error: ")) ++errors;
  }
  EXPECT_EQ(errors, 1);
}

// A peer that sends faster than a person types is closed with 1008, unless the
// load-test switch lifts the cap. Each empty line at the account prompt is
// answered with one message.
TEST(WebE2E, TheMessageRateCapAndItsLoadTestSwitch) {
  constexpr int kMessages = 100;  // beyond the burst of 60
  for (const bool lifted : {false, true}) {
    SCOPED_TRACE(lifted ? "lifted" : "capped");
    WebData data(lifted ? "Web.NoMessageRate: true\n" : "");
    Server server({data.ConfigPath().string()});
    ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
    const auto started = server.Messages();
    EXPECT_EQ(std::any_of(started.begin(), started.end(),
                          [](const std::string& l) { return l.starts_with("Web.NoMessageRate is on"); }),
              lifted);
    WsClient c(data.Web());
    ASSERT_EQ(c.Handshake(data.Origin()), 101);
    c.Read();
    for (int i = 0; i < kMessages; ++i) c.Send("");
    if (!lifted) {
      c.ReadToClose();
      EXPECT_EQ(c.CloseCode(), 1008);
      continue;
    }
    int answers = 0;
    while (answers < kMessages && c.Read()) ++answers;
    EXPECT_EQ(answers, kMessages);
    EXPECT_EQ(c.CloseCode(), 0);
  }
}

// A close code that no peer may send is a protocol error, not a code to echo;
// the player leaves as after any other close.
TEST(WebE2E, AClosingCodeThatMayNotBeSentIsAnsweredWith1002) {
  WebData data;
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
  for (const std::uint16_t code : {5000, 4000}) {
    SCOPED_TRACE(code);
    WsClient c(data.Web());
    ASSERT_EQ(c.Handshake(data.Origin()), 101);
    c.Read();
    c.Close(code);
    EXPECT_EQ(c.CloseCode(), code == 5000 ? 1002 : code);
    EXPECT_TRUE(server.WaitForLine("Connection dropped by remote client: " + c.Addr()));
  }
}

// Behind a trusted proxy each client the proxy names is its own address; a
// forwarded address from anyone else counts for nothing.
TEST(WebE2E, TheAddressLimitCountsTheClientsAProxyNames) {
  WebData data("Server.MaxPerAddress: 1\nWeb.Proxies: 127.0.0.2\n");
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
  const std::string own = data.Origin();
  const auto through = [&](const char* client) {
    auto c = std::make_unique<WsClient>(data.Web(), nullptr, "127.0.0.2");
    EXPECT_EQ(c->Handshake(own, "terminal.mudstandards.org", {std::string("X-Forwarded-For: ") + client}), 101);
    return c;
  };
  auto first = through("203.0.113.5");
  EXPECT_EQ(first->Read(), plain("\n" + kAccountPrompt));
  EXPECT_TRUE(server.WaitForLine("Connection from: 203.0.113.5 via 127.0.0.2:"));
  auto second = through("203.0.113.6");
  EXPECT_EQ(second->Read(), plain("\n" + kAccountPrompt));
  auto again = through("203.0.113.5");
  EXPECT_EQ(again->ReadToClose(), "\033[31m\r\nServer too busy. Please come back in a short while.\r\n|" + kGoodbye);
  EXPECT_EQ(again->CloseCode(), 1013);
  EXPECT_TRUE(server.WaitForLine("Connection error: Too many connections from this address, 203.0.113.5 via"));

  // Not from the proxy, the header is not believed: the peer's own address counts.
  WsClient direct(data.Web(), nullptr, "127.0.0.3");
  ASSERT_EQ(direct.Handshake(own, "terminal.mudstandards.org", {"X-Forwarded-For: 203.0.113.7"}), 101);
  EXPECT_EQ(direct.Read(), plain("\n" + kAccountPrompt));
  EXPECT_TRUE(server.WaitForLine("Connection from: " + direct.Addr()));
}

TEST(WebE2E, MetricsShowTheServer) {
  WebData data("Server.MaxPlayers: 1\n");
  Server server({data.ConfigPath().string()});
  const auto port = data.Web();
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
  const auto scrape = [&] {
    auto r = Exchange(port, Get(port, "/metrics"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.fields["content-type"], "text/plain; version=0.0.4; charset=utf-8");
    return webtest::ParseMetrics(r.body);
  };
  auto m = scrape();
  EXPECT_EQ(m["hearth_players"], 0);
  EXPECT_GT(m["hearth_things"], 0);  // the void, at least
  EXPECT_GT(m["hearth_allocated_bytes"], 0);
  EXPECT_EQ(m["hearth_connections_open"], 0);
  EXPECT_EQ(m["hearth_commands_total"], 0);
  EXPECT_EQ(m["hearth_events_pending"], 0);

  Client ann(server.Port());
  EnterWorld(ann, "Ann");
  {
    Client turnedAway(server.Port());
    turnedAway.ReadToClose();
  }
  ASSERT_TRUE(server.WaitForLine("Connection closed: "));
  m = scrape();
  EXPECT_EQ(m["hearth_players"], 1);
  EXPECT_EQ(m["hearth_connections_open"], 1);
  EXPECT_EQ(m["hearth_connections_refused_busy_total"], 1);

  // One command: counted and timed once, and its bytes each way exactly.
  ann.Line("look");
  const std::string answer = ann.ReadUntil(kPrompt);
  const auto after = scrape();
  EXPECT_EQ(after.at("hearth_commands_total") - m["hearth_commands_total"], 1);
  EXPECT_EQ(after.at("hearth_command_duration_seconds_count"), after.at("hearth_commands_total"));
  EXPECT_GT(after.at("hearth_command_duration_seconds_sum"), 0);
  EXPECT_EQ(after.at("hearth_received_bytes_total") - m["hearth_received_bytes_total"], 5);
  EXPECT_EQ(after.at("hearth_sent_bytes_total") - m["hearth_sent_bytes_total"], answer.size());

  // Through a proxy nobody named, the client is unknown: no figures.
  EXPECT_EQ(Exchange(port, Get(port, "/metrics", "X-Forwarded-For: 127.0.0.1\r\n")).status, 403);
  EXPECT_TRUE(server.WaitForLine("Metrics refused: 127.0.0.1:"));
}

// A data directory with a self-signed certificate made for the test.
struct TlsData : WebData {
  explicit TlsData(std::string_view extraSettings = "")
      : WebData("TLS.Certificate: tls/cert.pem\nTLS.Key: tls/key.pem\n" + std::string(extraSettings)) {
    fs::create_directories(Path() / "tls");
    made = webtest::MakeSelfSignedCertificate(Path() / "tls");
  }
  bool made = false;
};

// Sockets from one address that never finish a request or a handshake hold
// a place each, on the web and TLS ports together, up to the address's
// share; the next are closed at once, with one log line for the burst and its
// count when the burst is over. Players of other addresses, the telnet
// listener's and the flooding address's own once it lets go, are served.
TEST(WebE2E, UnfinishedConnectionsFromOneAddressAreCappedOnTheWebAndTlsPorts) {
  constexpr int kShare = 8;
  constexpr int kFlood = 40;
  webtest::ReservedPort tlsPort;
  TlsData data("TLS.Port: " + std::to_string(tlsPort.Port()) +
               "\nServer.MaxPendingPerAddress: " + std::to_string(kShare) + "\n");
  ASSERT_TRUE(data.made);
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Accepting TLS connections on:"));
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
  std::vector<std::unique_ptr<Client>> flood;
  for (int i = 0; i < kFlood; ++i) flood.push_back(std::make_unique<Client>(i % 2 ? tlsPort.Port() : data.Web()));
  const auto closed = [&] {
    return std::count_if(flood.begin(), flood.end(), [](const auto& c) {
      c->ReadFor(5ms);
      return c->PeerClosed();
    });
  };
  for (const auto deadline = Clock::now() + kPatience; closed() < kFlood - kShare && Clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(closed(), kFlood - kShare);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(closed(), kFlood - kShare);  // the first ones are still held, not refused

  // Another address is served on both ports, and so is the telnet listener.
  auto tls = webtest::ClientTls();
  webtest::TlsClient telnetOverTls(tlsPort.Port(), *tls, "127.0.0.2");
  ASSERT_TRUE(telnetOverTls.Connected());
  EXPECT_EQ(telnetOverTls.ReadUntil(kPrompt), plain("\n" + kAccountPrompt));
  WsClient browser(data.Web(), tls.get(), "127.0.0.2");
  ASSERT_EQ(browser.Handshake(data.Origin()), 101);
  EXPECT_EQ(browser.Read(), plain("\n" + kAccountPrompt));
  Client telnet(server.Port());
  EXPECT_EQ(telnet.ReadUntil(kPrompt), plain("\n" + kAccountPrompt));

  // Once the flood lets go, the address is served again.
  flood.clear();
  int status = 0;
  for (const auto deadline = Clock::now() + kPatience; status != 200 && Clock::now() < deadline;) {
    status = Exchange(data.Web(), Get(data.Web(), "/"), tls.get()).status;
  }
  EXPECT_EQ(status, 200);

  const std::string more = " more from 127.0.0.1 in the last 10 s";
  ASSERT_TRUE(server.WaitForLine(more));
  ASSERT_TRUE(server.WaitForLine("TLS connection refused, too many unfinished from one address: ... and "));
  ASSERT_TRUE(server.WaitForLine("Web connection refused, too many unfinished from one address: ... and "));
  const auto log = server.Messages();
  const auto count = [&](std::string_view text) {
    return std::count_if(log.begin(), log.end(), [&](const std::string& m) { return m.starts_with(text); });
  };
  EXPECT_EQ(count("Web connection refused, " + std::to_string(kShare) + " unfinished from this address: "), 1);
  EXPECT_EQ(count("TLS connection refused, " + std::to_string(kShare) + " unfinished from this address: "), 1);
}

TEST(WebE2E, HttpsAndWssWithACertificate) {
  TlsData data;  // paths from the data directory
  ASSERT_TRUE(data.made);
  Server server({data.ConfigPath().string()});
  const auto port = data.Web();
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on: https://127.0.0.1:" + std::to_string(port)));
  auto tls = webtest::ClientTls();
  auto r = Exchange(port, Get(port, "/"), tls.get());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, readFile(data.Path() / "www/index.html"));
  // Web.TLS is only by default: no plain HTTP on that port, not a byte.
  r = Exchange(port, Get(port, "/"));
  EXPECT_EQ(r.raw, "");
  EXPECT_TRUE(server.WaitForLine("Web TLS handshake failed (http request (SSL routines)): 127.0.0.1:"));

  WsClient c(port, tls.get());
  ASSERT_EQ(c.Handshake("https://127.0.0.1:" + std::to_string(port)), 101);
  EXPECT_EQ(c.Read(), plain("\n" + kAccountPrompt));
  expect(c, "the account of Ann", {kWillEcho, plain(kPasswordPrompt)});
  expect(c, "", {kWontEcho, then("\033[33mLogin cancelled.\n\033[0m", kAccountPrompt)});
  c.Send("quit");
  EXPECT_EQ(c.ReadToClose(), kGoodbye);
  EXPECT_EQ(c.CloseCode(), 1000);
}

// Web.TLS: auto takes plain HTTP on the HTTPS port too: pages are sent on to
// HTTPS and the WebSocket refused there, /metrics is served; HTTPS and WSS go
// on as ever on the same port.
TEST(WebE2E, PlainHttpAndHttpsOnOnePort) {
  TlsData data("Web.TLS: auto\n");
  ASSERT_TRUE(data.made);
  Server server({data.ConfigPath().string()});
  const auto port = data.Web();
  const std::string https = "https://127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on: " + https + " (and plain HTTP, sent on to HTTPS)"));

  auto r = Exchange(port, Get(port, "/?server=x"));
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.fields["location"], https + "/?server=x");
  EXPECT_EQ(r.fields["cache-control"], "no-store");
  r = Exchange(port, Get(port, "/metrics"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(webtest::ParseMetrics(r.body)["hearth_players"], 0);
  WsClient plainSocket(port);
  EXPECT_EQ(plainSocket.Handshake(data.Origin()), 403);
  EXPECT_TRUE(server.WaitForLine("Web socket refused, not over TLS: 127.0.0.1:"));

  auto tls = webtest::ClientTls();
  r = Exchange(port, Get(port, "/"), tls.get());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, readFile(data.Path() / "www/index.html"));
  EXPECT_EQ(webtest::ParseMetrics(Exchange(port, Get(port, "/metrics"), tls.get()).body)["hearth_players"], 0);
  WsClient c(port, tls.get());
  ASSERT_EQ(c.Handshake(https), 101);
  EXPECT_EQ(c.Read(), plain("\n" + kAccountPrompt));
  c.Send("quit");
  EXPECT_EQ(c.ReadToClose(), kGoodbye);
  EXPECT_EQ(c.CloseCode(), 1000);
}

// Web.TLS: off keeps the web port plain HTTP for a proxy that speaks TLS
// itself, while TLS.Port serves telnet over TLS with the certificate.
TEST(WebE2E, WithWebTlsOffOnlyTelnetSpeaksTls) {
  webtest::ReservedPort tlsPort;
  TlsData data("Web.TLS: off\nTLS.Port: " + std::to_string(tlsPort.Port()) + "\n");
  ASSERT_TRUE(data.made);
  Server server({data.ConfigPath().string()});
  const auto port = data.Web();
  ASSERT_TRUE(
      server.WaitForLine("Web.TLS is off: the web listener speaks plain HTTP, the certificate serves "
                         "TLS.Port only"));
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on: http://127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(server.WaitForLine("Accepting TLS connections on: 127.0.0.1:" + std::to_string(tlsPort.Port())));
  auto r = Exchange(port, Get(port, "/"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, readFile(data.Path() / "www/index.html"));
  WsClient browser(port);
  ASSERT_EQ(browser.Handshake(data.Origin()), 101);
  EXPECT_EQ(browser.Read(), plain("\n" + kAccountPrompt));
  auto tls = webtest::ClientTls();
  EXPECT_EQ(Exchange(port, Get(port, "/"), tls.get()).status, 0);  // no HTTPS on the web port
  webtest::TlsClient telnet(tlsPort.Port(), *tls);
  ASSERT_TRUE(telnet.Connected());
  EXPECT_EQ(telnet.ReadUntil(kPrompt), plain("\n" + kAccountPrompt));
}

TEST(WebE2E, TelnetOverTls) {
  webtest::ReservedPort tlsPort;
  const std::string port = std::to_string(tlsPort.Port());
  TlsData data("TLS.Port: " + port + "\n");
  ASSERT_TRUE(data.made);
  data.Write("zones/test.zam", kHallAndYard);
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Accepting TLS connections on: 127.0.0.1:" + port));
  auto tls = webtest::ClientTls();
  webtest::TlsClient c(tlsPort.Port(), *tls);
  ASSERT_TRUE(c.Connected());
  // The same bytes as over telnet, the whole way into the world and out.
  EXPECT_EQ(c.ReadUntil(kPrompt), plain("\n" + kAccountPrompt));
  for (const std::string& line :
       {std::string(), std::string("account of Ann"), std::string("the password"), std::string("the password")}) {
    c.Line(line);
    c.ReadUntil(kPrompt);
  }
  c.Line("Ann");
  EXPECT_EQ(c.ReadUntil(kPrompt), plain("Would you like Ann to be male or female?"));
  c.Line("f");
  EXPECT_EQ(c.ReadUntil(kPrompt), then("\033[32mWelcome Ann!\033[0m", kMenu));
  c.Line("1");
  EXPECT_EQ(c.ReadUntil(kPrompt), hall());
  c.Line("quit");
  c.ReadUntil(kPrompt);
  c.Line("0");
  EXPECT_EQ(c.ReadToClose(), "\033[33m\r\nBye bye...\r\n\r\n\033[0m");
  EXPECT_TRUE(server.WaitForLine("Connection closed: 127.0.0.1:"));

  // Plain telnet on the TLS port gets nothing and is logged, once for a burst
  // of them from one address.
  for (int i = 0; i < 20; ++i) {
    Client plainText(tlsPort.Port());
    plainText.Line("hello");
    EXPECT_EQ(plainText.ReadToClose(), "");
  }
  EXPECT_TRUE(server.WaitForLine("TLS handshake failed ("));
  // The telnet listener serves on beside it.
  Client telnet(server.Port());
  EXPECT_EQ(telnet.ReadUntil(kPrompt), plain("\n" + kAccountPrompt));
  const auto log = server.Messages();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& m) { return m.starts_with("TLS handshake failed ("); }),
            1);
}

// Listings learn of telnet over TLS from MSSP, under both names clients read.
TEST(WebE2E, MSSPNamesTheTLSPort) {
  webtest::ReservedPort tlsPort;
  const std::string port = std::to_string(tlsPort.Port());
  TlsData data("TLS.Port: " + port + "\nTelnet.Negotiate: true\nTelnet.Compress: true\n");
  ASSERT_TRUE(data.made);
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Accepting TLS connections on: 127.0.0.1:" + port));
  Client c(server.Port());
  c.ReadUntil(std::string(kPrompt) + "\xff\xf9");  // the greeting and its go-ahead
  c.Send("\xff\xfd\x46");
  auto vars = CheckedMSSP(c.ReadUntil("\xff\xf0"));
  EXPECT_EQ(vars["SSL"], std::vector<std::string>{port});
  EXPECT_EQ(vars["TLS"], std::vector<std::string>{port});
  EXPECT_EQ(vars["PORT"], std::vector<std::string>{std::to_string(server.Port())});
  EXPECT_EQ(vars["MCCP"], std::vector<std::string>{"1"});

  // Over TLS compression is neither offered nor agreed to: what others make a
  // player see would tell of what the player types beside it.
  auto tls = webtest::ClientTls();
  webtest::TlsClient secure(tlsPort.Port(), *tls);
  ASSERT_TRUE(secure.Connected());
  const std::string greeting = secure.ReadUntil(std::string(kPrompt) + "\xff\xf9");
  EXPECT_NE(greeting.find("\xff\xfb\xc9"), std::string::npos);  // the other offers come
  EXPECT_EQ(greeting.find("\xff\xfb\x56"), std::string::npos);
  secure.Send("\xff\xfd\x56");
  secure.Line("");
  EXPECT_TRUE(secure.ReadUntil(kPrompt).starts_with("\xff\xfc\x56\033[0m"));
}

TEST(WebE2E, IdleOverTlsStillSaysGoodbye) {
  webtest::ReservedPort tlsPort;
  TlsData data("TLS.Port: " + std::to_string(tlsPort.Port()) + "\nServer.IdleTimeout: 1s\n");
  ASSERT_TRUE(data.made);
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Accepting TLS connections on:"));
  auto tls = webtest::ClientTls();
  webtest::TlsClient c(tlsPort.Port(), *tls);
  ASSERT_TRUE(c.Connected());
  EXPECT_EQ(c.ReadUntil(kPrompt), plain("\n" + kAccountPrompt));
  EXPECT_EQ(c.ReadToClose(),
            "\r\n\033[31m\r\nIdle connection terminated by server.\r\n\033[33m\r\nBye bye...\r\n\r\n\033[0m");
}

TEST(WebE2E, UnusableTlsKeepsOnlyItsListenersOff) {
  webtest::ReservedPort tlsPort;
  const std::string port = std::to_string(tlsPort.Port());
  struct Case {
    std::string settings;
    std::vector<std::string> logs;
    bool webOn;
  };
  const Case cases[] = {
      {"TLS.Certificate: missing.pem\nTLS.Key: missing-key.pem\nTLS.Port: " + port + "\n",
       {"missing.pem cannot be read: No such file or directory; the web listener stays off",
        "missing.pem cannot be read: No such file or directory; the TLS listener stays off"},
       false},
      {"TLS.Certificate: cert.pem\n", {"TLS.Certificate is set but TLS.Key is not; the web listener stays off"}, false},
      {"TLS.Key: key.pem\n", {"TLS.Key is set but TLS.Certificate is not; the web listener stays off"}, false},
      // With Web.TLS off the certificate is no business of the web listener's.
      {"Web.TLS: off\nTLS.Certificate: missing.pem\n",
       {"Web.TLS is off: the web listener speaks plain HTTP, the certificate serves TLS.Port only"},
       true},
      {"TLS.Port: " + port + "\n",
       {"TLS.Port " + port + " is set but TLS.Certificate and TLS.Key are not both set; the TLS listener stays off"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    WebData data(c.settings);
    Server server({data.ConfigPath().string()});
    for (const auto& log : c.logs) EXPECT_TRUE(server.WaitForLine(log)) << log;
    Client player(server.Port());
    player.ReadUntil(kPrompt);
    for (const auto& m : server.Messages()) EXPECT_EQ(m.find("Accepting TLS connections"), std::string::npos);
    EXPECT_EQ(Exchange(data.Web(), Get(data.Web(), "/")).status, c.webOn ? 200 : 0);
    EXPECT_FALSE(listening(tlsPort.Port()));
  }
}

// A web or TLS port that was set but cannot be used ends the start-up as the
// telnet port does, and the log names the settings to mend.
TEST(WebE2E, AnUnusableWebOrTlsPortStopsTheStartUp) {
  const TakenPort taken;
  const std::string takenPort = taken.Port();

  struct Case {
    std::string settings;
    bool tls;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"Web.Port: " + takenPort + "\n",
       false,
       {"Error setting up web listener: 127.0.0.1:" + takenPort + ": ",
        "The web address set by Web.Host (\"127.0.0.1\") and Web.Port (\"" + takenPort +
            "\") cannot be used; the server stops"}},
      {"Web.Port: abc\n",
       false,
       {"Error resolving web address: 127.0.0.1:abc: ",
        "The web address set by Web.Host (\"127.0.0.1\") and Web.Port (\"abc\") cannot be used; the server stops"}},
      {"TLS.Port: " + takenPort + "\n",
       true,
       {"Error setting up TLS listener: 127.0.0.1:" + takenPort +
        ": Address already in use; set by Server.Host and "
        "TLS.Port"}},
      {"TLS.Port: abc\n", true, {"Error resolving TLS address: 127.0.0.1:abc: ", "; set by Server.Host and TLS.Port"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    DataDir data(c.tls ? "TLS.Certificate: cert.pem\nTLS.Key: key.pem\n" + c.settings : c.settings);
    if (c.tls) {
      ASSERT_TRUE(webtest::MakeSelfSignedCertificate(data.Path()));
    }
    Server server({data.ConfigPath().string()});
    for (const auto& line : c.lines) EXPECT_TRUE(server.WaitForLine(line)) << line;
    EXPECT_EQ(server.Wait(), 1);
    EXPECT_FALSE(server.WaitForLine("Connection from", 0s));
  }
}

}  // namespace
}  // namespace e2e
