#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.hpp"
#include "texts.hpp"

// Account storage as a player and an operator see it: failures told to the
// player, nothing left half written.
namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string plain(const std::string& text) { return Delivered("\033[0m" + text + "\n"); }
std::string then(const std::string& colored, const std::string& text) {
  return Delivered(colored + "\n" + text + "\n");
}

void expect(Client& c, std::string_view line, const std::string& want) {
  c.Line(line);
  EXPECT_EQ(c.ReadUntil(kPrompt), want) << "after " << ::testing::PrintToString(std::string(line));
}

// Takes a new connection to the gender question of a new account.
void toGender(Client& c, const std::string& id, const std::string& password, const std::string& name) {
  c.ReadUntil(kPrompt);
  c.Line("");
  c.ReadUntil(kPrompt);
  expect(c, id, plain(kNewPasswordPrompt));
  expect(c, password, plain(kConfirmPrompt));
  expect(c, password, plain(kNamePrompt));
  expect(c, name, plain("Would you like " + name + " to be male or female?"));
}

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
  data.Write("players/0123456789abcdef0123456789abcdef.tmp", "half an account");
  data.Write("players/0123456789abcdef0123456789abcdef.zam", "a whole one");
  Server server({data.ConfigPath().string()});
  server.Port();
  const fs::path stale = data.Path() / "players" / "0123456789abcdef0123456789abcdef.tmp";
  EXPECT_TRUE(server.WaitForLine("Removed stale account file: " + stale.string()));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(data.Path() / "players" / "0123456789abcdef0123456789abcdef.zam"));
}

}  // namespace
}  // namespace e2e
