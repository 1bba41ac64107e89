#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "texts.hpp"

// Account storage as a player and an operator see it: failures told to the
// player, nothing left half written.
namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string plain(const std::string& text) { return Delivered("\033[0m" + text + "\n"); }
// For a reply that puts a notice before the next question or menu; the notice brings its own
// colour codes.
std::string then(const std::string& colored, const std::string& text) {
  return Delivered(colored + "\n" + text + "\n");
}

// Consumes exactly one prompt per line sent. An extra or missing prompt would shift the replies
// that follow, so a failure here can show up again in later calls.
void expect(Client& c, std::string_view line, const std::string& want) {
  c.Line(line);
  EXPECT_EQ(c.ReadUntil(kPrompt), want) << "after " << ::testing::PrintToString(std::string(line));
}

// Takes a new connection to the gender question of a new account.
void toGender(Client& c, const std::string& id, const std::string& password, const std::string& name) {
  c.ReadUntil(kPrompt);
  // A blank line at the account prompt starts a new account.
  c.Line("");
  c.ReadUntil(kPrompt);
  expect(c, id, plain(kNewPasswordPrompt));
  expect(c, password, plain(kConfirmPrompt));
  expect(c, password, plain(kNamePrompt));
  expect(c, name, plain("Would you like " + name + " to be male or female?"));
}

// The directory must exist, as the iterator throws otherwise.
bool anyTemporary(const fs::path& players) {
  for (const auto& e : fs::directory_iterator(players)) {
    if (e.path().extension() == ".tmp") return true;
  }
  return false;
}

TEST(AccountsE2E, AStoreFailureIsToldAndTheQuestionStays) {
  DataDir data;
  Server server({data.ConfigPath().string()});
  Client c(server.Port());
  toGender(c, "an account that waits", "a good password", "Tam");
  // The account is not stored until the gender is answered, so removing the directory now makes
  // exactly that step fail. The second "m" succeeds without retyping anything, which shows that
  // the earlier answers were kept.
  fs::remove_all(data.Path() / "players");
  expect(c, "m",
         then("\033[31mSorry, your account could not be saved just now, please try again later.\n\033[0m",
              "Would you like Tam to be male or female?"));
  EXPECT_TRUE(server.WaitForLine("Error creating account: "));
  fs::create_directories(data.Path() / "players");
  expect(c, "m", then("\033[32mWelcome Tam!\033[0m", kMenu));
  EXPECT_FALSE(anyTemporary(data.Path() / "players"));
}

TEST(AccountsE2E, StaleTemporaryFilesAreRemovedAtStartUp) {
  DataDir data;
  // Both files have to be there before the server starts. They share a stem, so just the extension
  // sets them apart.
  data.Write("players/0123456789abcdef0123456789abcdef.tmp", "half an account");
  data.Write("players/0123456789abcdef0123456789abcdef.zam", "a whole one");
  Server server({data.ConfigPath().string()});
  server.Port();
  const fs::path stale = data.Path() / "players" / "0123456789abcdef0123456789abcdef.tmp";
  EXPECT_TRUE(server.WaitForLine("Removed stale account file: " + stale.string()));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(data.Path() / "players" / "0123456789abcdef0123456789abcdef.zam"));
}

const std::string kIncorrect = "\033[31mAcount ID or password is incorrect.\n\033[0m";

std::string waitNote(const std::string& wait) {
  return "\033[33mPlease wait " + wait + " before you try again.\n\033[0m";
}

void createAccount(Client& c, const std::string& id, const std::string& password, const std::string& name) {
  toGender(c, id, password, name);
  expect(c, "f", then("\033[32mWelcome " + name + "!\033[0m", kMenu));
}

// A failed guess makes the next wait; what is typed meanwhile is held and
// answered in order once the wait is over, each line at its own question.
TEST(AccountsE2E, LinesTypedDuringAThrottleWaitAreAnsweredWhenItEnds) {
  DataDir data("Login.Throttle: true\n");
  Server server({data.ConfigPath().string()});
  const std::string id = "a throttled account";
  {
    Client c(server.Port());
    createAccount(c, id, "the right password", "Ada");
  }
  Client c(server.Port());
  c.ReadUntil(kPrompt);
  expect(c, id, plain(kPasswordPrompt));
  c.Line("a wrong guess");
  EXPECT_EQ(c.ReadUntil(kPrompt), Delivered(kIncorrect + "\n" + waitNote("1 second") + "\n" + kAccountPrompt + "\n"));
  c.Send(id + "\nanother guess\n");  // within the wait
  EXPECT_EQ(c.ReadUntil(kPrompt), plain(kPasswordPrompt));
  EXPECT_EQ(c.ReadUntil(kPrompt), Delivered(kIncorrect + "\n" + waitNote("2 seconds") + "\n" + kAccountPrompt + "\n"));
  // The account ID and the right password typed ahead log in once the wait ends.
  c.Send(id + "\nthe right password\n");
  EXPECT_EQ(c.ReadUntil(kPrompt), plain(kPasswordPrompt));
  EXPECT_EQ(c.ReadUntil(kPrompt), then("\033[32mWelcome back Ada!\033[0m", kMenu));
}

// Guesses sent at once on many connections meet the throttle one after
// another: one is checked, the others are told to wait as after a failure,
// however slow the check.
TEST(AccountsE2E, ParallelGuessesAreCheckedOneAtATime) {
  constexpr int kGuessers = 16;
  DataDir data("Login.Throttle: true\nLogin.Hash: argon2id\n");
  Server server({data.ConfigPath().string()});
  const std::string id = "a guessed account";
  {
    Client c(server.Port());
    createAccount(c, id, "the right password", "Ada");
  }
  std::vector<std::unique_ptr<Client>> guessers;
  for (int i = 0; i < kGuessers; ++i) {
    guessers.push_back(std::make_unique<Client>(server.Port()));
    guessers.back()->ReadUntil(kPrompt);
    expect(*guessers.back(), id, plain(kPasswordPrompt));
  }
  for (auto& c : guessers) c->Line("a wrong guess");
  int checked = 0;
  for (auto& c : guessers) {
    const std::string answer = c->ReadUntil(kPrompt);
    EXPECT_NE(answer.find("Please wait 1 second before you try again."), std::string::npos) << answer;
    checked += answer.find("password is incorrect.") != std::string::npos;
  }
  // The rest were sent long before a second had passed since the first
  // failure; only a stall of the test itself could let a second through.
  EXPECT_GE(checked, 1);
  EXPECT_LE(checked, 2);
}

// With Argon2id the account file holds only the Argon2id hash, the account logs
// in again, and a connection that goes while its hash runs harms nothing.
TEST(AccountsE2E, Argon2idAccountsLogInAndSurviveAHangUpMidHash) {
  DataDir data("Login.Hash: argon2id\n");
  Server server({data.ConfigPath().string()});
  const std::string id = "an argon2id account";
  {
    Client c(server.Port());
    createAccount(c, id, "a strong password", "Ida");
  }
  int files = 0;
  for (const auto& e : fs::directory_iterator(data.Path() / "players")) {
    std::ifstream in(e.path());
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // In the Argon2 string format m counts KiB, so 19456 is 19 MiB. Changing the server's hash
    // parameters means changing this text.
    EXPECT_NE(text.find("Hash: $argon2id$v=19$m=19456,t=2,p=1$"), std::string::npos) << text;
    EXPECT_EQ(text.find("Password:"), std::string::npos) << text;
    ++files;
  }
  // Without this count an empty directory would pass, since the loop would check nothing.
  EXPECT_EQ(files, 1);
  {
    Client c(server.Port());
    c.ReadUntil(kPrompt);
    expect(c, id, plain(kPasswordPrompt));
    c.Line("a strong password");
    // Closes without reading the reply, so that the hash can still be running when the connection
    // goes.
    c.Close();
  }
  EXPECT_TRUE(server.WaitForLine("Connection dropped by remote client: "));
  Client c(server.Port());
  c.ReadUntil(kPrompt);
  expect(c, id, plain(kPasswordPrompt));
  expect(c, "a strong password", then("\033[32mWelcome back Ida!\033[0m", kMenu));
}

}  // namespace
}  // namespace e2e
