#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "harness.hpp"
#include "texts.hpp"

// One name, one character, as players meet it: at the name question, across
// connections at once and across restarts.
namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string plain(const std::string& text) { return Delivered("\033[0m" + text + "\n"); }
std::string taken(const std::string& name) {
  return Delivered("\033[31mThe name '" + name + "' is already taken, please choose another.\n\033[0m\n" + kNamePrompt +
                   "\n");
}
std::string genderPrompt(const std::string& name) { return plain("Would you like " + name + " to be male or female?"); }

// Takes a new connection to the name question of a new account.
void toName(Client& c, const std::string& id) {
  c.ReadUntil(kPrompt);
  for (const std::string& line : {std::string(), id, std::string("a good password"), std::string("a good password")}) {
    c.Line(line);
    c.ReadUntil(kPrompt);
  }
}

void create(Client& c, const std::string& id, const std::string& name) {
  toName(c, id);
  c.Line(name);
  ASSERT_EQ(c.ReadUntil(kPrompt), genderPrompt(name));
  c.Line("f");
  ASSERT_EQ(c.ReadUntil(kPrompt), Delivered("\033[32mWelcome " + name + "!\033[0m\n" + kMenu + "\n"));
}

std::string logIn(std::uint16_t port, const std::string& id) {
  Client c(port);
  c.ReadUntil(kPrompt);
  c.Line(id);
  c.ReadUntil(kPrompt);
  c.Line("a good password");
  return c.ReadUntil(kPrompt);
}

TEST(NamesE2E, FiftyPlayersChoosingOneNameAtOnceLeaveOneWinner) {
  DataDir data;
  Server server({data.ConfigPath().string()});
  constexpr int kPlayers = 50;
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kPlayers; ++i) {
    clients.push_back(std::make_unique<Client>(server.Port()));
    toName(*clients.back(), "racing account " + std::to_string(i));
  }
  // Every name goes out before any answer is read, in mixed case.
  for (int i = 0; i < kPlayers; ++i) clients[i]->Line(i % 2 == 0 ? "Tamsin" : "tAMSIN");
  int won = 0;
  int refused = 0;
  for (int i = 0; i < kPlayers; ++i) {
    const std::string name = i % 2 == 0 ? "Tamsin" : "tAMSIN";
    const std::string answer = clients[i]->ReadUntil(kPrompt);
    won += answer == genderPrompt(name);
    refused += answer == taken(name);
  }
  EXPECT_EQ(won, 1);
  EXPECT_EQ(refused, kPlayers - 1);
}

TEST(NamesE2E, NamesStayTakenAcrossRestartsAndOldTwinsStillLogIn) {
  DataDir data;
  {
    Server server({data.ConfigPath().string()});
    Client a(server.Port());
    create(a, "first twin account", "Castor");
    Client b(server.Port());
    create(b, "second twin account", "Pollux");
  }
  // Two accounts from before names were unique: the second takes the first's
  // name, in other letter case.
  for (const auto& e : fs::directory_iterator(data.Path() / "players")) {
    std::ifstream in(e.path());
    std::string text{std::istreambuf_iterator<char>(in), {}};
    in.close();
    if (const auto at = text.find("Name: Pollux"); at != std::string::npos) {
      text.replace(at, 12, "Name: CASTOR");
      std::ofstream(e.path()) << text;
    }
  }
  Server server({data.ConfigPath().string()});
  EXPECT_TRUE(server.WaitForLine("Character names in use: 1"));
  EXPECT_NE(logIn(server.Port(), "first twin account").find("Welcome back Castor!"), std::string::npos);
  EXPECT_NE(logIn(server.Port(), "second twin account").find("Welcome back CASTOR!"), std::string::npos);

  Client c(server.Port());
  toName(c, "a third account");
  c.Line("castor");
  EXPECT_EQ(c.ReadUntil(kPrompt), taken("castor"));
  c.Line("Someone");
  EXPECT_EQ(
      c.ReadUntil(kPrompt),
      Delivered("\033[31mThe name 'Someone' cannot be used, please choose another.\n\033[0m\n" + kNamePrompt + "\n"));
  // Pollux's name was given up by the edit only on disk; a restart frees it.
  c.Line("Pollux");
  EXPECT_EQ(c.ReadUntil(kPrompt), genderPrompt("Pollux"));
}

}  // namespace
}  // namespace e2e
