#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "text/fold.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kIncorrect = "\033[31mAcount ID or password is incorrect.\n\033[0m";
const std::string kInUse =
    "\033[31mAcount is already logged in. If your connection to the server was unceramoniously terminated you may "
    "need to wait a while for the account to automatically logout.\n\033[0m";
const std::string kGoodbye = "\033[33m\r\nBye bye...\r\n\r\n\033[0m";

// What the peer receives for one front-end delivery: the connection folds each
// write at 80 columns with CRLF line ends.
std::string wire(const std::string& delivery) { return Delivered(delivery); }
std::string plain(const std::string& text) { return wire("\033[0m" + text + "\n"); }
std::string then(const std::string& colored, const std::string& text) { return wire(colored + "\n" + text + "\n"); }

// Sends a line and expects exactly one delivery back.
void expect(Client& c, std::string_view line, const std::string& want) {
  c.Line(line);
  EXPECT_EQ(c.ReadUntil(kPrompt), want) << "after " << ::testing::PrintToString(std::string(line));
}

void createAccount(Client& c, const std::string& id, const std::string& password, const std::string& name) {
  EXPECT_EQ(c.ReadUntil(kPrompt), plain("\n" + kAccountPrompt));
  expect(c, "", plain(kExplain + "\n" + kNewAccountPrompt));
  expect(c, id, plain(kNewPasswordPrompt));
  expect(c, password, plain(kConfirmPrompt));
  expect(c, password, plain(kNamePrompt));
  expect(c, name, plain("Would you like " + name + " to be male or female?"));
  expect(c, "female", then("\033[32mWelcome " + name + "!\033[0m", kMenu));
}

void logIn(Client& c, const std::string& id, const std::string& password, const std::string& want) {
  expect(c, id, plain(kPasswordPrompt));
  expect(c, password, want);
}

class FrontendE2E : public ::testing::Test {
 protected:
  DataDir data_;
  Server server_{{data_.ConfigPath().string()}};
};

TEST_F(FrontendE2E, CreateThenLogInBack) {
  const auto port = server_.Port();
  {
    Client c(port);
    createAccount(c, "my first account", "my password!", "Bob");
    c.Line("0");
    EXPECT_EQ(c.ReadToClose(), kGoodbye);
  }
  int files = 0;
  for (const auto& e : fs::directory_iterator(data_.Path() / "players")) {
    EXPECT_EQ(e.path().extension(), ".zam");
    EXPECT_EQ(e.path().stem().string().size(), 32u);
    ++files;
  }
  EXPECT_EQ(files, 1);

  Client c(port);
  EXPECT_EQ(c.ReadUntil(kPrompt), plain("\n" + kAccountPrompt));
  logIn(c, "my first account", "my password!", then("\033[32mWelcome back Bob!\033[0m", kMenu));
  expect(c, " 7 ", wire("\033[31mInvalid option selected.\033[0m\n"));
  c.Line("0");
  EXPECT_EQ(c.ReadToClose(), kGoodbye);
  EXPECT_TRUE(server_.WaitForLine("Connection ended by the player: "));
}

// Every row of the front end's transition table, in one conversation, with the
// exact bytes the peer receives.
TEST_F(FrontendE2E, EveryTransitionWithItsExactText) {
  const auto port = server_.Port();
  const std::string cancelled = "\033[33mAccount creation cancelled.\n\033[0m";
  const std::string gender = "Would you like Wren to be male or female?";
  {
    Client c(port);
    EXPECT_EQ(c.ReadUntil(kPrompt), plain("\n" + kAccountPrompt));
    // Login: a password left blank cancels; a wrong one is refused.
    expect(c, "no such account", plain(kPasswordPrompt));
    expect(c, "", then("\033[33mLogin cancelled.\n\033[0m", kAccountPrompt));
    expect(c, "no such account", plain(kPasswordPrompt));
    expect(c, "guess", then(kIncorrect, kAccountPrompt));
    // Account creation: a blank answer cancels at each of the first four questions.
    for (int stage = 0; stage < 4; ++stage) {
      SCOPED_TRACE(stage);
      expect(c, "", plain(kExplain + "\n" + kNewAccountPrompt));
      if (stage > 0) expect(c, "an account for Wren", plain(kNewPasswordPrompt));
      if (stage > 1) expect(c, "wren's secret", plain(kConfirmPrompt));
      if (stage > 2) expect(c, "wren's secret", plain(kNamePrompt));
      expect(c, "", then(cancelled, kAccountPrompt));
    }
    // Each question refuses what it cannot take and asks again.
    expect(c, "", plain(kExplain + "\n" + kNewAccountPrompt));
    expect(c, "too short",
           then("\033[31mAccount ID is too short. Needs to be 10 characters or longer.\n\033[0m", kNewAccountPrompt));
    expect(c, "an account for Wren", plain(kNewPasswordPrompt));
    expect(c, "too short",
           then("\033[31mPassword is too short. Needs to be 10 characters or longer.\n\033[0m", kNewPasswordPrompt));
    expect(c, "wren's secret", plain(kConfirmPrompt));
    expect(c, "something else", then("\033[31mPasswords do not match, please try again.\n\033[0m", kNewPasswordPrompt));
    expect(c, "wren's secret", plain(kConfirmPrompt));
    expect(c, "wren's secret", plain(kNamePrompt));
    expect(c, "Wr", then("\033[31mThe name 'Wr' is too short.\n\033[0m", kNamePrompt));
    expect(c, "Wren2",
           then("\033[31mA character's name must only contain the upper or lower cased letters 'a' through "
                "'z'. Using other letters, such as those with accents, will make it harder for other "
                "players to interact with you if they cannot type your character's name. \n\033[0m",
                kNamePrompt));
    expect(c, "Wren", plain(gender));
    expect(c, "", wire(""));  // a blank answer only shows the prompt again
    expect(c, "man", then("\033[31mPlease specify male or female.\n\033[0m", gender));
    expect(c, "F", then("\033[32mWelcome Wren!\033[0m", kMenu));
    // The menu: blank shows the prompt, anything but 0 or 1 is refused.
    expect(c, "", wire(""));
    expect(c, "2", wire("\033[31mInvalid option selected.\033[0m\n"));
    // 1 enters the world (the void, as there are no zone files); QUIT leaves it
    // with a last delivery that has no prompt, and the menu follows.
    expect(c, " 1 ",
           wire("\033[36mThe Void\033[0m\nYou are in a dark void. Around you nothing. No stars, no light, "
                "no heat and no sound.\n\n\033[36mYou can see no immediate exits from here.\n"));
    expect(c, "quit", text::Fold("\033[32mYou leave this world behind.\n", 80) + plain(kMenu));
    c.Line("0");
    EXPECT_EQ(c.ReadToClose(), kGoodbye);
  }
  {
    Client c(port);
    c.ReadUntil(kPrompt);
    // The same account ID again is taken once its file exists.
    expect(c, "", plain(kExplain + "\n" + kNewAccountPrompt));
    for (const std::string answer : {"an account for Wren", "other secret", "other secret"}) c.Line(answer);
    c.ReadUntil(kPrompt);
    c.ReadUntil(kPrompt);
    c.ReadUntil(kPrompt);
    expect(c, "Wren", then("\033[31mThe name 'Wren' is already taken, please choose another.\n\033[0m", kNamePrompt));
    expect(c, "Wendy", plain("Would you like Wendy to be male or female?"));
    expect(c, "male", then("\033[31mThe account ID you used is not available.\n\033[0m", kAccountPrompt));
    // And the first password still opens it.
    logIn(c, "an account for Wren", "wren's secret", then("\033[32mWelcome back Wren!\033[0m", kMenu));
    c.Line("0");
    EXPECT_EQ(c.ReadToClose(), kGoodbye);
  }
}

TEST_F(FrontendE2E, WrongPasswordAndQuit) {
  const auto port = server_.Port();
  {
    Client c(port);
    createAccount(c, "an account id", "the password", "Ann");
  }
  Client c(port);
  c.ReadUntil(kPrompt);
  logIn(c, "an account id", "not the password", then(kIncorrect, kAccountPrompt));
  logIn(c, "no such account id", "the password", then(kIncorrect, kAccountPrompt));
  c.Line("qUiT");
  EXPECT_EQ(c.ReadToClose(), kGoodbye);
}

TEST_F(FrontendE2E, AccountInUseIsFreedWhenItsConnectionEnds) {
  const auto port = server_.Port();
  auto first = std::make_unique<Client>(port);
  createAccount(*first, "shared account", "the password", "Sam");

  Client second(port);
  second.ReadUntil(kPrompt);
  logIn(second, "shared account", "the password", then(kInUse, kAccountPrompt));

  first->Close();
  ASSERT_TRUE(server_.WaitForLine("Connection dropped by remote client"));
  ASSERT_TRUE(server_.WaitForLine("Connection closed: "));
  // The close sequence may still be finishing: try again until the claim has gone.
  std::string got;
  for (int attempt = 0; attempt < 50; ++attempt) {
    second.Line("shared account");
    second.ReadUntil(kPrompt);
    second.Line("the password");
    got = second.ReadUntil(kPrompt);
    if (got != then(kInUse, kAccountPrompt)) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(got, then("\033[32mWelcome back Sam!\033[0m", kMenu));
}

TEST_F(FrontendE2E, AHundredClientsCreateAccountsAtOnce) {
  constexpr int kClients = 100;
  const auto port = server_.Port();
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      Client c(port);
      // Each name is one character's: letters only, one pair per client.
      const std::string name =
          std::string("Player") + static_cast<char>('a' + i / 26) + static_cast<char>('a' + i % 26);
      createAccount(c, "concurrent account " + std::to_string(i), "the password", name);
      c.Line("0");
      if (c.ReadToClose() == kGoodbye) ++done;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(done.load(), kClients);
  int files = 0;
  for (const auto& e : fs::directory_iterator(data_.Path() / "players")) files += e.path().extension() == ".zam";
  EXPECT_EQ(files, kClients);

  // The same account ID from many clients at once: exactly one gets it.
  std::atomic<int> won{0};
  std::atomic<int> refused{0};
  threads.clear();
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&, i] {
      Client c(port);
      c.ReadUntil(kPrompt);
      const std::string name = std::string("Uno") + static_cast<char>('a' + i);
      for (const std::string& line : {std::string(), std::string("the one account"), std::string("the password"),
                                      std::string("the password"), name}) {
        c.Line(line);
        c.ReadUntil(kPrompt);
      }
      c.Line("m");
      const std::string got = c.ReadUntil(kPrompt);
      if (got == then("\033[32mWelcome " + name + "!\033[0m", kMenu)) ++won;
      if (got == then("\033[31mThe account ID you used is not available.\n\033[0m", kAccountPrompt)) ++refused;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(refused.load(), 19);
}

// The creation date is written in the server's own zone, named as the system
// names it: Dubai's abbreviation is itself an offset, and is kept as it is.
TEST(FrontendE2EZone, CreatedNamesTheZoneAsTheSystemDoes) {
  struct Case {
    const char* tz;
    std::string zone;
  };
  const Case cases[] = {{"Asia/Dubai", " +04"}, {"Europe/Berlin", " CE"}, {"UTC", " UTC"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    // The server inherits the test's environment; each test has its own process.
    ASSERT_EQ(setenv("TZ", c.tz, 1), 0);
    DataDir data;
    Server server({data.ConfigPath().string()});
    {
      Client client(server.Port());
      createAccount(client, "an account in a zone", "the password", "Zed");
    }
    std::string created;
    for (const auto& e : fs::directory_iterator(data.Path() / "players")) {
      std::ifstream in(e.path());
      for (std::string line; std::getline(in, line);) {
        if (const auto at = line.find("Created: "); at != std::string::npos) created = line.substr(at + 9);
      }
    }
    // "Mon, 01 Jan 2018 16:00:00 +04": the layout, then the zone.
    ASSERT_GE(created.size(), 25u) << created;
    EXPECT_EQ(created[3], ',') << created;
    EXPECT_EQ(created.substr(19, 1) + created.substr(22, 1), "::") << created;
    const std::string zone = created.substr(25);
    if (c.zone == " CE") {
      EXPECT_TRUE(zone == " CET" || zone == " CEST") << created;
    } else {
      EXPECT_EQ(zone, c.zone) << created;
    }
  }
}

}  // namespace
}  // namespace e2e
