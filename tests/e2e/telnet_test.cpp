#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "mssp_rules.hpp"
#include "text/fold.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

using namespace std::string_literals;

const std::string kOffers = "\xff\xfb\x19\xff\xfb\xc9\xff\xfb\x46\xff\xfb\x2a\xff\xfd\x18\xff\xfd\x1f";
const std::string kGA = "\xff\xf9";
const std::string kEOR = "\xff\xef";
const std::string kDoEcho = "\xff\xfd\x01";
const std::string kDontEcho = "\xff\xfe\x01";
const std::string kSE = "\xff\xf0";
const std::string kPromptGA = std::string(kPrompt) + kGA;

std::string plain(const std::string& text) { return Delivered("\033[0m" + text + "\n"); }
// The same delivery folded at another width.
std::string plainAt(const std::string& text, int width) {
  return text::Fold("\033[0m" + text + "\n" + std::string(kPrompt), width);
}

std::string subnegotiation(unsigned char option, std::string_view payload) {
  std::string out = "\xff\xfa"s + static_cast<char>(option);
  for (const char c : payload) {
    out += c;
    if (c == '\xff') out += c;
  }
  return out + kSE;
}
std::string gmcp(std::string_view message) { return subnegotiation(201, message); }
std::string naws(int width, int height) {
  const std::string size{static_cast<char>(width >> 8), static_cast<char>(width & 0xFF), static_cast<char>(height >> 8),
                         static_cast<char>(height & 0xFF)};
  return subnegotiation(31, size);
}

// The JSON of every GMCP message called name in bytes, in order.
std::vector<nlohmann::json> gmcpMessages(const std::string& bytes, std::string_view name) {
  std::vector<nlohmann::json> found;
  const std::string start = "\xff\xfa\xc9"s + std::string(name) + " ";
  for (auto at = bytes.find(start); at != std::string::npos; at = bytes.find(start, at + 1)) {
    const auto from = at + start.size();
    found.push_back(nlohmann::json::parse(bytes.substr(from, bytes.find(kSE, from) - from)));
  }
  return found;
}

class TelnetE2E : public ::testing::Test {
 protected:
  explicit TelnetE2E(std::string_view settings = "Telnet.Negotiate: true\nServer.Name: Test Hearth\n")
      : data_(settings), mark_(settings.empty() ? "" : kGA) {
    data_.Write("zones/test.zam", kHallAndYard);
  }

  void SetUp() override {
    server_ = std::make_unique<Server>(std::vector<std::string>{data_.ConfigPath().string()});
    ASSERT_TRUE(server_->WaitForLine("Finished loading 1 zones."));
  }

  // A client past the greeting (and its mark) that answered the offers with answers.
  std::unique_ptr<Client> connect(std::string_view answers = "") {
    auto c = std::make_unique<Client>(server_->Port());
    c->ReadUntil(std::string(kPrompt) + mark_);
    if (!answers.empty()) c->Send(answers);
    return c;
  }

  // Sends a line and returns everything up to the next prompt and its mark.
  static std::string say(Client& c, std::string_view line, std::string_view mark) {
    c.Line(line);
    return c.ReadUntil(std::string(kPrompt) + std::string(mark));
  }

  // Creates an account and enters the world at the hall; what entering showed.
  static std::string enter(Client& c, const std::string& name, std::string_view mark) {
    for (const std::string& line :
         {std::string(), "the account of " + name, "the password"s, "the password"s, name, "f"s}) {
      say(c, line, mark);
    }
    return say(c, "1", mark);
  }

  DataDir data_;
  const std::string mark_;  // what follows the prompts of a client that agreed to nothing
  std::unique_ptr<Server> server_;
};

TEST_F(TelnetE2E, OffersComeWithTheGreetingAndASilentClientGetsGoAheads) {
  Client c(server_->Port());
  EXPECT_EQ(c.ReadUntil(kPromptGA), kOffers + plain("\n" + kAccountPrompt) + kGA);
  c.Line("QUIT");
  EXPECT_EQ(c.ReadToClose(), "\033[33m\r\nBye bye...\r\n\r\n\033[0m");
}

// The greeting waits for the client to tell its window and terminal, so that the
// first screen is already its own: 60 columns, and no colour for a DUMB terminal.
TEST_F(TelnetE2E, TheFirstScreenFitsTheClientThatDescribedItself) {
  Client c(server_->Port());
  EXPECT_EQ(c.ReadUntil(kOffers), kOffers);
  c.Send("\xff\xfb\x1f" + naws(60, 24) + "\xff\xfb\x18");
  const std::string send = "\xff\xfa\x18\x01\xff\xf0";
  EXPECT_EQ(c.ReadUntil(send), send);  // both were asked for: nothing else to say
  c.Send(subnegotiation(24, "\0DUMB"s));
  c.ReadUntil(send);
  c.Send(subnegotiation(24, "\0DUMB"s));
  EXPECT_EQ(c.ReadUntil(">" + kGA), text::Fold("\n" + kAccountPrompt + "\n>", 60) + kGA);

  // Refusing both questions is an answer too; a line typed before the greeting
  // is answered after it.
  Client refusing(server_->Port());
  refusing.ReadUntil(kOffers);
  refusing.Send("\xff\xfc\x1f\xff\xfc\x18\n");
  EXPECT_EQ(refusing.ReadUntil(kPromptGA), plain("\n" + kAccountPrompt) + kGA);
  EXPECT_EQ(refusing.ReadUntil(kPromptGA), plain(kExplain + "\n" + kNewAccountPrompt) + kGA);
}

TEST_F(TelnetE2E, PromptsEndWithTheMarkTheClientAgreedTo) {
  {
    auto c = connect("\xff\xfd\x19");  // DO EOR
    // Every prompt, in the front end, in the world and after a line that is too
    // long, has its mark.
    EXPECT_NE(enter(*c, "Ann", kEOR).find("The great hall"), std::string::npos);
    EXPECT_EQ(say(*c, "look", kEOR).substr(0, 5), "\033[36m");
    EXPECT_EQ(say(*c, std::string(600, 'x'), kEOR), text::Fold("\033[31m\nYou type too much.\n\033[35m>", 80) + kEOR);
  }
  {
    auto c = connect("\xff\xfd\x03");  // DO SUPPRESS-GO-AHEAD
    EXPECT_EQ(c->ReadUntil("\xff\xfb\x03"), "\xff\xfb\x03");
    c->Line("");
    EXPECT_EQ(c->ReadUntil(kPrompt), plain(kExplain + "\n" + kNewAccountPrompt));
    EXPECT_EQ(c->ReadFor(200ms), "");
  }
}

TEST_F(TelnetE2E, PasswordsAreHiddenFromPromptToLine) {
  auto c = connect();
  say(*c, "", kGA);
  // ECHO goes on before the password prompt, stays on for its confirmation and
  // goes off once that is read; each hidden line is followed by a line end.
  c->Line("the account of Wren");
  EXPECT_EQ(c->ReadUntil(kPromptGA), kWillEcho + plain(kNewPasswordPrompt) + kGA);
  c->Send(kDoEcho);
  c->Line("wren's secret");
  EXPECT_EQ(c->ReadUntil(kPromptGA), "\r\n" + plain(kConfirmPrompt) + kGA);
  c->Line("wren's secret");
  EXPECT_EQ(c->ReadUntil(kPromptGA), kWontEcho + "\r\n" + plain(kNamePrompt) + kGA);
  c->Send(kDontEcho);
  say(*c, "Wren", kGA);
  say(*c, "f", kGA);
  c->Line("0");
  c->ReadToClose();

  auto again = connect();
  again->Line("the account of Wren");
  EXPECT_EQ(again->ReadUntil(kPromptGA), kWillEcho + plain(kPasswordPrompt) + kGA);
  again->Send(kDoEcho);
  again->Line("not the secret");
  EXPECT_EQ(again->ReadUntil(kPromptGA),
            kWontEcho + "\r\n" +
                Delivered("\033[31mAcount ID or password is incorrect.\n\033[0m\n" + kAccountPrompt + "\n") + kGA);
  again->Send(kDontEcho);
  again->Line("the account of Wren");
  EXPECT_EQ(again->ReadUntil(kPromptGA), kWillEcho + plain(kPasswordPrompt) + kGA);
  again->Send(kDoEcho);
  again->Line("wren's secret");
  EXPECT_TRUE(again->ReadUntil(kPromptGA).starts_with(kWontEcho + "\r\n\033[32mWelcome back Wren!"));
}

TEST_F(TelnetE2E, OutputFoldsAtTheWindowWidth) {
  const std::string explain = kExplain + "\n" + kNewAccountPrompt;
  struct Case {
    int width, height, folded;
  };
  for (const Case w : {Case{60, 24, 60}, Case{0, 0, 80}, Case{65535, 65535, 250}, Case{10, 13, 20}}) {
    SCOPED_TRACE(w.width);
    auto c = connect("\xff\xfb\x1f" + naws(w.width, w.height));
    EXPECT_EQ(say(*c, "", kGA), plainAt(explain, w.folded) + kGA);
  }
  // A resized window folds the next output anew.
  auto c = connect("\xff\xfb\x1f" + naws(60, 24));
  c->Send(naws(100, 24));
  EXPECT_EQ(say(*c, "", kGA), plainAt(explain, 100) + kGA);
}

TEST_F(TelnetE2E, TerminalTypeDecidesColoursAndFolding) {
  const auto answer = [](Client& c, std::string_view name) {
    c.ReadUntil("\xff\xfa\x18\x01\xff\xf0");
    c.Send(subnegotiation(24, "\0"s + std::string(name)));
  };
  const std::string explain = kExplain + "\n" + kNewAccountPrompt + "\n>";
  auto dumb = connect("\xff\xfb\x18");
  answer(*dumb, "DUMB");
  answer(*dumb, "DUMB");
  ASSERT_TRUE(server_->WaitForLine("Terminal of"));
  dumb->Line("");
  EXPECT_EQ(dumb->ReadUntil(">" + kGA), text::Fold(explain, 80) + kGA);

  // A screen reader gets neither colours nor lines broken for a screen.
  auto reader = connect("\xff\xfb\x18");
  for (const char* name : {"MUDLET", "XTERM", "MTTS 65"}) answer(*reader, name);
  ASSERT_TRUE(server_->WaitForLine("MTTS 65"));
  reader->Line("");
  EXPECT_EQ(reader->ReadUntil(">" + kGA), text::Fold(explain, 0) + kGA);
}

TEST_F(TelnetE2E, MSSPDescribesTheServer) {
  auto ann = connect();
  enter(*ann, "Ann", kGA);

  auto c = connect("\xff\xfd\x46");
  auto vars = CheckedMSSP(c->ReadUntil(kSE));
  const auto get = [&vars](const std::string& name) {
    return vars[name].size() == 1 ? vars[name][0] : "(" + std::to_string(vars[name].size()) + " values)";
  };
  EXPECT_EQ(get("NAME"), "Test Hearth");
  EXPECT_EQ(get("PLAYERS"), "1");
  EXPECT_EQ(get("CODEBASE"), "Hearth v0.0.8");
  EXPECT_EQ(get("PORT"), std::to_string(server_->Port()));
  EXPECT_EQ(get("CRAWL DELAY"), "-1");
  EXPECT_GT(std::stoll(get("UPTIME")), 1600000000);
  EXPECT_FALSE(vars.contains("SSL"));  // no TLS listener
  EXPECT_FALSE(vars.contains("CONTACT"));
  // A crawler closes the connection itself: it stays, and still plays.
  EXPECT_EQ(c->ReadFor(300ms), "");
  EXPECT_EQ(say(*c, "", kGA), plain(kExplain + "\n" + kNewAccountPrompt) + kGA);
}

// The listing's settings, as a crawler reads them.
class TelnetMSSPE2E : public TelnetE2E {
 protected:
  TelnetMSSPE2E()
      : TelnetE2E(
            "Telnet.Negotiate: true\nMSSP.Contact: admin@example.org\nMSSP.Website: https://mud.example.org/\n"
            "MSSP.Hostname: mud.example.org\nMSSP.Language: English\nMSSP.Location: Ireland\n"
            "MSSP.Genre: Fantasy\nMSSP.Gameplay: Adventure\nMSSP.Status: Open Beta\nMSSP.Created: 2024\n"
            "MSSP.CrawlDelay: 6\n") {}
};

TEST_F(TelnetMSSPE2E, EverySettingIsListed) {
  auto c = connect("\xff\xfd\x46");
  const auto vars = CheckedMSSP(c->ReadUntil(kSE));
  const std::map<std::string, std::string> want{{"CONTACT", "admin@example.org"},
                                                {"WEBSITE", "https://mud.example.org/"},
                                                {"HOSTNAME", "mud.example.org"},
                                                {"LANGUAGE", "English"},
                                                {"LOCATION", "Ireland"},
                                                {"GENRE", "Fantasy"},
                                                {"GAMEPLAY", "Adventure"},
                                                {"STATUS", "Open Beta"},
                                                {"CREATED", "2024"},
                                                {"CRAWL DELAY", "6"},
                                                {"NAME", "Hearth"},
                                                {"MSSP", "1"}};
  for (const auto& [name, value] : want) {
    ASSERT_TRUE(vars.contains(name)) << name;
    EXPECT_EQ(vars.at(name), std::vector<std::string>{value}) << name;
  }
}

TEST_F(TelnetE2E, RoomInfoFollowsThePlayer) {
  // The numbers of TEST:HALL and TEST:YARD on every run and every build: a map a
  // client drew yesterday must still fit.
  constexpr std::uint32_t kHall = 1564658891;
  constexpr std::uint32_t kYard = 701786000;
  auto c = connect("\xff\xfd\xc9" + gmcp("Core.Supports.Set [\"Room 1\"]"));

  const std::string entering = enter(*c, "Ann", kGA);
  const auto arrived = gmcpMessages(entering, "Room.Info");
  ASSERT_EQ(arrived.size(), 1u) << entering;
  EXPECT_EQ(arrived[0], nlohmann::json::parse(R"({"num":)" + std::to_string(kHall) +
                                              R"(,"name":"The great hall","area":"Testing Grounds","exits":{"n":)" +
                                              std::to_string(kYard) +
                                              R"(},"environment":"Unknown","doors":{},"coords":"1,0,-1,0"})"));
  // The map hears of the room before the text describes it.
  EXPECT_LT(entering.find("Room.Info"), entering.find("A long hall"));

  const std::string moved = say(*c, "north", kGA);
  const auto yardInfo = gmcpMessages(moved, "Room.Info");
  ASSERT_EQ(yardInfo.size(), 1u) << moved;
  EXPECT_EQ(yardInfo[0]["num"], kYard);
  EXPECT_EQ(yardInfo[0]["exits"], nlohmann::json::parse("{\"s\":" + std::to_string(kHall) + "}"));
  // Nothing new for a command that does not move the player.
  EXPECT_TRUE(gmcpMessages(say(*c, "look", kGA), "Room.Info").empty());
  // Leaving and entering again tells the map again.
  say(*c, "quit", kGA);
  EXPECT_EQ(gmcpMessages(say(*c, "1", kGA), "Room.Info").size(), 1u);
}

TEST_F(TelnetE2E, SayReachesChatWindowsAndOnlyValidUtf8ReachesAnyone) {
  auto listener = connect("\xff\xfd\xc9" + gmcp("Core.Supports.Set [\"Comm 1\"]"));
  enter(*listener, "Ann", kGA);
  auto talker = connect();
  enter(*talker, "Bob", kGA);
  listener->ReadUntil(kPromptGA);  // Bob's arrival

  talker->Line("say hello \xc3\xa9t\xc3\xa9");
  talker->ReadUntil(kPrompt);
  std::string heard = listener->ReadUntil(kPromptGA);
  auto text = gmcpMessages(heard, "Comm.Channel.Text");
  ASSERT_EQ(text.size(), 1u) << heard;
  EXPECT_EQ(text[0], nlohmann::json::parse(R"({"channel":"say","talker":"Bob","text":"hello été"})"));
  EXPECT_NE(heard.find("Bob says: hello \xc3\xa9t\xc3\xa9"), std::string::npos);

  // Telnet commands in what is typed never reach a line; escaped, their bytes
  // do, and are not UTF-8, so nobody hears them.
  talker->Line(
      "say a\xff\xfb\x56"
      "b c\xff\xfa\x56\xff\xf0"
      "d");
  talker->ReadUntil(kPrompt);
  heard = listener->ReadUntil(kPromptGA);
  EXPECT_NE(heard.find("Bob says: ab cd\r\n"), std::string::npos) << heard;
  talker->Line(
      "say a\xff\xff\xfb\x56"
      "b c\xff\xff\xfa\x56\xff\xff\xf0"
      "d");
  talker->ReadUntil(kPrompt);
  heard = listener->ReadUntil(kPromptGA);
  EXPECT_NE(heard.find("Bob says: aVb cVd\r\n"), std::string::npos) << heard;
  EXPECT_EQ(gmcpMessages(heard, "Comm.Channel.Text").at(0)["text"], "aVb cVd");
}

TEST_F(TelnetE2E, BadInputLeavesTheConnectionWorking) {
  auto c = connect("\xff\xfd\xc9");
  const std::string tooMuch = text::Fold("\033[31m\nYou type too much.\n\033[35m>", 80) + kGA;
  // An unterminated subnegotiation swallows at most its cap; the rest is data.
  c->Send("\xff\xfa\xc9" + std::string(9000, 'a') + "\n");
  EXPECT_EQ(c->ReadUntil(kPromptGA), tooMuch);
  // A flood of IAC: half as many 255 bytes of data, one overlong line. (The
  // unit test sends ten megabytes: through a 512-byte receive buffer the kernel
  // lets a client send only some tens of kilobytes a second.)
  c->Send(std::string(32 * 1024, '\xff') + "\n");
  EXPECT_EQ(c->ReadUntil(kPromptGA), tooMuch);
  // An option offered a thousand times is refused once.
  std::string offers;
  for (int i = 0; i < 1000; ++i) offers += "\xff\xfb\x63";
  c->Send(offers);
  // Broken JSON is ignored, and logged once.
  for (int i = 0; i < 3; ++i) c->Send(gmcp("Core.Supports.Set [\"Room 1\""));
  c->Line("");
  EXPECT_EQ(c->ReadUntil(kPromptGA).substr(0, 3), "\xff\xfe\x63");
  EXPECT_EQ(c->ReadFor(200ms), "");
  // Everything still works, here and for everyone else.
  say(*c, "", kGA);  // back from the new account to the account prompt
  EXPECT_NE(enter(*c, "Ann", kGA).find("The great hall"), std::string::npos);
  // Logged before the account was, so the log has it by now.
  ASSERT_TRUE(server_->WaitForLine("New account created"));
  int logged = 0;
  for (const auto& m : server_->Messages()) logged += m.starts_with("Ignoring malformed GMCP from");
  EXPECT_EQ(logged, 1);
  auto other = connect();
  EXPECT_NE(enter(*other, "Bob", kGA).find("The great hall"), std::string::npos);
}

// A client that tells its charset and its name over and over is logged once
// for each: the log is the operator's, not the client's.
TEST_F(TelnetE2E, ACharsetAndHelloFloodIsLoggedOnce) {
  auto c = connect("\xff\xfd\x2a\xff\xfd\xc9");
  std::string flood;
  for (int i = 0; i < 500; ++i) {
    flood += subnegotiation(42, "\x02UTF-8");
    flood += gmcp("Core.Hello {\"client\":\"Flood\",\"version\":\"" + std::to_string(i) + "\"}");
  }
  c->Send(flood);
  // Still served: the answers to the flood, then the explanation.
  EXPECT_NE(say(*c, "", kGA).find(kNewAccountPrompt), std::string::npos);
  // Whatever the flood logged comes before the close.
  const std::string addr = c->Addr();
  c->Close();
  ASSERT_TRUE(server_->WaitForLine("Connection closed: " + addr));
  const auto count = [&](std::string_view text) {
    const auto log = server_->Messages();
    return std::count_if(log.begin(), log.end(), [&](const std::string& m) { return m.starts_with(text); });
  };
  EXPECT_EQ(count("Charset of "), 1);
  EXPECT_EQ(count("GMCP client of "), 1);
}

TEST_F(TelnetE2E, InterruptsAndQuestionsOfTelnet) {
  auto c = connect();
  // Ctrl-C: IP and a timing mark, which we do not do.
  c->Send("\xff\xf4\xff\xfd\x06");
  c->Line("");
  EXPECT_EQ(c->ReadUntil(kPromptGA), "\xff\xfc\x06" + plain(kExplain + "\n" + kNewAccountPrompt) + kGA);
  c->Send("\xff\xf6");
  EXPECT_EQ(c->ReadUntil("]\r\n"), "\r\n[Yes]\r\n");
}

// The password checked on the hashing pool: its answer comes later, and the
// hidden line still gets one line end, with the statement that ends the hiding.
class TelnetArgon2idE2E : public TelnetE2E {
 protected:
  TelnetArgon2idE2E() : TelnetE2E("Telnet.Negotiate: true\nLogin.Hash: argon2id\n") {}
};

TEST_F(TelnetArgon2idE2E, AHiddenLineEndsOnce) {
  auto c = connect();
  say(*c, "", kGA);
  c->Line("the account of Wren");
  EXPECT_EQ(c->ReadUntil(kPromptGA), kWillEcho + plain(kNewPasswordPrompt) + kGA);
  c->Send(kDoEcho);
  c->Line("wren's secret");
  EXPECT_EQ(c->ReadUntil(kPromptGA), "\r\n" + plain(kConfirmPrompt) + kGA);
  c->Line("wren's secret");
  EXPECT_EQ(c->ReadUntil(kPromptGA), kWontEcho + "\r\n" + plain(kNamePrompt) + kGA);
  say(*c, "Wren", kGA);
  say(*c, "f", kGA);
  c->Line("0");
  c->ReadToClose();

  auto again = connect();
  again->Line("the account of Wren");
  again->ReadUntil(kPromptGA);
  again->Send(kDoEcho);
  again->Line("wren's secret");
  EXPECT_TRUE(again->ReadUntil(kPromptGA).starts_with(kWontEcho + "\r\n\033[32mWelcome back Wren!"));
}

// Without the setting the client is only refused what it asks for.
class TelnetOffE2E : public TelnetE2E {
 protected:
  TelnetOffE2E() : TelnetE2E("") {}
};

TEST_F(TelnetOffE2E, ANegotiatingClientIsOnlyRefused) {
  Client c(server_->Port());
  EXPECT_EQ(c.ReadUntil(kPrompt), plain("\n" + kAccountPrompt));
  c.Send("\xff\xfd\x03\xff\xfb\x18\xff\xfb\x1f" + naws(60, 24) + "\xff\xfd\xc9\xff\xf4\xff\xfd\x06\xff\xf6");
  c.Line("");
  EXPECT_EQ(c.ReadUntil(kPrompt), "\xff\xfc\x03\xff\xfe\x18\xff\xfe\x1f\xff\xfc\xc9\xff\xfc\x06" +
                                      plain(kExplain + "\n" + kNewAccountPrompt));
  c.Line("the account of Wren");
  EXPECT_EQ(c.ReadUntil(kPrompt), plain(kNewPasswordPrompt));
  EXPECT_EQ(c.ReadFor(200ms), "");
}

}  // namespace
}  // namespace e2e
