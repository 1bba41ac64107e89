/*
 * Runs the server as a separate process against a temporary data folder and checks that players'
 * places and belongings survive quitting, restarts, kills, edited zones, damaged state files and
 * failing writes. A test plays through clients, ends or disturbs the session, then logs the same
 * account in again and compares what the game prints. The fixture owns the data folder while each
 * test owns its servers, so a second start finds what the first one left. State files are read
 * straight from the players folder, and helpers poll them where a save runs in the background.
 * Each helper reads up to a prompt, so a test has to consume output in the order the server sends
 * it.
 */
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "persist/state.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A hall with a lantern and a box holding a pouch holding a coin; the yard north.
constexpr std::string_view kZone = R"(Zone: Keeping Grounds
Ref: KEEP
%%
Ref: HALL
Name: the hall
Start:
Exits: N>YARD
Inventory: LANTERN BOX

A bare hall.
%%
Ref: YARD
Name: the yard
Exits: S>HALL

A muddy yard.
%%
Ref: LANTERN
Name: a brass lantern
Alias: LANTERN
Writing: Made in Hearth
Cleanup: AFTER=5m

  A battered brass lantern.
%%
Ref: BOX
Name: a wooden box
Alias: BOX
Inventory: POUCH

A small wooden box.
%%
Ref: POUCH
Name: a leather pouch
Alias: POUCH
Inventory: COIN

A soft leather pouch.
%%
Ref: COIN
Name: a gold coin
Alias: COIN

A shiny gold coin.
%%
)";

constexpr std::string_view kSaving = "Players.Save: true\n";
constexpr std::string_view kOften = "Players.Save: true\nPlayers.SaveInterval: 1s\n";
constexpr std::string_view kNotSaved = "\033[31mYour progress could not be saved just now.";

// Returns everything up to the next prompt, which may include text that was already waiting. Where
// another player's doings bring a prompt of their own, the answer to this line can still be unread
// afterwards.
std::string ask(Client& c, std::string_view line) {
  c.Line(line);
  return c.ReadUntil(kPrompt);
}

// What the player sees of themselves and their belongings: the same bytes
// before leaving and after coming back.
std::vector<std::string> belongings(Client& c) {
  // The order is fixed because callers index the result: before[2] is the answer to "examine box".
  std::vector<std::string> seen;
  for (const char* line : {"look", "inv", "examine box", "examine lantern", "read lantern"}) {
    seen.push_back(ask(c, line));
  }
  return seen;
}

// QUIT, and the menu that follows it.
void quit(Client& c) {
  c.Line("quit");
  c.ReadUntil("Select an option:");
  c.ReadUntil(kPrompt);
}

// Logs an existing account in and enters the world; what entering shows.
std::string logIn(Client& c, const std::string& name) {
  // Expects a fresh connection whose first prompt is still unread. The account must exist already,
  // since a new one is made through EnterWorld, and the "1" picks entering the world from the
  // menu.
  c.ReadUntil(kPrompt);
  ask(c, "account of " + name);
  ask(c, "the password");
  return ask(c, "1");
}

// The state files of the players folder, hashed account ID to bytes.
std::string readFile(const fs::path& p) {
  // Binary mode keeps the bytes exact for comparisons. A file that cannot be opened gives an empty
  // string, not an error.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> stateFiles(const DataDir& data) {
  std::vector<fs::path> out;
  // The iterator throws if the players folder does not exist, so callers need a server to have
  // created it.
  for (const auto& e : fs::directory_iterator(data.Path() / "players")) {
    // The suffix leaves out files that were set aside, whose names end in ".state.bad" or
    // ".state.bad.1" and so on.
    if (e.path().filename().string().ends_with(".state.zam")) out.push_back(e.path());
  }
  return out;
}

// Waits until the only state file holds text; its bytes.
std::string waitForState(const DataDir& data, std::string_view text) {
  // Saves happen in the background, so the folder is polled until the deadline. With two or more
  // state files this can only time out, which is why tests call it before a second player has been
  // saved.
  for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
    const auto files = stateFiles(data);
    if (files.size() == 1) {
      std::string bytes = readFile(files.front());
      if (bytes.find(text) != std::string::npos) return bytes;
    }
    std::this_thread::sleep_for(20ms);
  }
  ADD_FAILURE() << "no state file holds " << text;
  return {};
}

// Decodes with the same persist code in the test process. It passes when there are no files at
// all, so a caller that needs some must count them itself.
void expectEveryStateReadable(const DataDir& data) {
  for (const auto& p : stateFiles(data)) {
    const auto decoded = persist::Decode(readFile(p));
    EXPECT_TRUE(decoded.state) << p << ": " << decoded.error;
  }
}

class PersistE2E : public ::testing::Test {
 protected:
  explicit PersistE2E(std::string_view settings = kSaving) : data_(settings) { data_.Write("zones/keep.zam", kZone); }

  // Stops the server the way an operator does, so that every save is done.
  static void stop(Server& s) {
    s.Signal(SIGTERM);
    EXPECT_EQ(s.Wait(), 0);
  }

  std::unique_ptr<Server> start() {
    // Returning only once the zone is loaded keeps clients from connecting to a server without a
    // world.
    auto s = std::make_unique<Server>(std::vector<std::string>{data_.ConfigPath().string()});
    EXPECT_TRUE(s->WaitForLine("Loaded keep.zam"));
    return s;
  }

  // Ann takes the lantern and the box with its pouch and coin to the yard.
  void carryToTheYard(Client& ann) {
    EnterWorld(ann, "Ann");
    ask(ann, "get lantern");
    ask(ann, "get box");
    ask(ann, "n");
  }

  // Outlives the servers, which are locals of the test bodies, so a restart within a test sees the
  // same accounts and states.
  DataDir data_;
};

class SavingOften : public PersistE2E {
 protected:
  SavingOften() : PersistE2E(kOften) {}
};

TEST_F(PersistE2E, QuitAndLogInAgainKeepsThePlaceAndTheNestedBelongings) {
  auto server = start();
  Client ann(server->Port());
  carryToTheYard(ann);
  const auto before = belongings(ann);
  EXPECT_NE(before[2].find("It contains a leather pouch."), std::string::npos) << before[2];

  // Nothing is dropped: the others see Ann go, and no lantern or box stays.
  Client bob(server->Port());
  EnterWorld(bob, "Bob");
  ask(bob, "n");
  EXPECT_EQ(ask(ann, "quit").find("drop"), std::string::npos);
  ann.ReadUntil("Select an option:");
  ann.ReadUntil(kPrompt);
  EXPECT_NE(bob.ReadUntil(kPrompt).find("Ann gives a strangled cry of 'Bye Bye'"), std::string::npos);
  EXPECT_EQ(ask(bob, "look").find("You see a"), std::string::npos);
  // Ann was alone in the yard when before was recorded; with Bob still there, her "look" would
  // differ.
  ask(bob, "s");

  // Back from the menu, and again on a connection of its own.
  ask(ann, "1");
  EXPECT_EQ(belongings(ann), before);
  // Taking the pouch out proves that the nesting came back as real things and not just as text. It
  // goes back into the box afterwards so that the last comparison with before still holds.
  EXPECT_NE(ask(ann, "take pouch box").find("You take a leather pouch"), std::string::npos);
  EXPECT_NE(ask(ann, "examine pouch").find("It contains a gold coin."), std::string::npos);
  ask(ann, "put pouch box");
  quit(ann);
  ann.Line("0");
  ann.ReadToClose();
  Client again(server->Port());
  logIn(again, "Ann");
  EXPECT_EQ(belongings(again), before);
}

TEST_F(PersistE2E, SigtermSavesEveryPlayerAndAStartAfterItFindsThemAsTheyWere) {
  // Declared outside the block because the first server and client must be gone before the second
  // start, while the recorded answers are still needed.
  std::vector<std::string> before;
  {
    auto server = start();
    Client ann(server->Port());
    carryToTheYard(ann);
    before = belongings(ann);
    server->Signal(SIGTERM);
    ann.ReadToClose();
    EXPECT_EQ(server->Wait(), 0);
    EXPECT_TRUE(server->WaitForLine("Player states at shutdown: 1 saved, 0 not saved"));
  }
  auto server = start();
  Client ann(server->Port());
  logIn(ann, "Ann");
  EXPECT_EQ(belongings(ann), before);
}

TEST_F(SavingOften, KillNineLosesAtMostTheLastIntervalAndLeavesEveryFileReadable) {
  {
    auto server = start();
    Client ann(server->Port());
    EnterWorld(ann, "Ann");
    ask(ann, "get lantern");
    // Ann's lantern must be on disk before the kill, and the wait has to come before the others
    // join because it accepts a single state file only.
    waitForState(data_, "LANTERN");
    // A wave of players moving about, saved every second, when the end comes.
    std::vector<std::unique_ptr<Client>> others;
    for (int i = 0; i < 20; ++i) {
      others.push_back(std::make_unique<Client>(server->Port()));
      // Gives the names Playera to Playert for i from 0 to 19.
      EnterWorld(*others.back(), "Player" + std::string(1, static_cast<char>('a' + i)));
      ask(*others.back(), "n");
    }
    // Longer than the one-second interval, so a save falls due after the last player has moved.
    std::this_thread::sleep_for(1500ms);
    server->Signal(SIGKILL);
    // The exit status is not checked, since a process ended by SIGKILL does not exit with 0.
    server->Wait();
  }
  expectEveryStateReadable(data_);
  // Keeps the readability check above from passing on an empty folder.
  EXPECT_GE(stateFiles(data_).size(), 2u);
  auto server = start();
  Client ann(server->Port());
  logIn(ann, "Ann");
  EXPECT_NE(ask(ann, "inv").find("a brass lantern"), std::string::npos);
}

TEST_F(PersistE2E, ASavedPlaceGoneFromItsZoneMeansAStartAndALogLine) {
  {
    auto server = start();
    Client ann(server->Port());
    EnterWorld(ann, "Ann");
    ask(ann, "n");
    ask(ann, "quit");
    stop(*server);
  }
  std::string zone(kZone);
  // Renames the record between two runs, so the saved KEEP/YARD no longer matches a location.
  zone.replace(zone.find("Ref: YARD"), std::string_view("Ref: YARD").size(), "Ref: GARDEN");
  data_.Write("zones/keep.zam", zone);
  auto server = start();
  Client ann(server->Port());
  EXPECT_NE(logIn(ann, "Ann").find("The hall"), std::string::npos);
  const auto line = server->WaitForLine("Saved location KEEP/YARD of ");
  ASSERT_TRUE(line);
  EXPECT_NE(line->find(".state.zam no longer exists; entering at a start"), std::string::npos) << *line;
}

TEST_F(PersistE2E, AThingWhoseZoneRecordVanishedStillComesBackAndWorks) {
  {
    auto server = start();
    Client ann(server->Port());
    EnterWorld(ann, "Ann");
    ask(ann, "get lantern");
    ask(ann, "quit");
    stop(*server);
  }
  std::string zone(kZone);
  // Erases up to the next "Ref:", which takes the closing %% of the lantern along and leaves the
  // box record well formed. The hall's inventory must lose the name too, or it would refer to a
  // record that is gone.
  zone.erase(zone.find("Ref: LANTERN"), zone.find("Ref: BOX") - zone.find("Ref: LANTERN"));
  zone.replace(zone.find("Inventory: LANTERN BOX"), std::string_view("Inventory: LANTERN BOX").size(),
               "Inventory: BOX");
  data_.Write("zones/keep.zam", zone);
  auto server = start();
  Client ann(server->Port());
  logIn(ann, "Ann");
  // The writing is no longer in the zone file, so it can only come from the saved state.
  EXPECT_EQ(ask(ann, "read lantern"), Delivered("\033[0mYou read a brass lantern. Made in Hearth\n"));
  EXPECT_NE(ask(ann, "drop lantern").find("You drop a brass lantern."), std::string::npos);
  EXPECT_NE(ask(ann, "get lantern").find("You get a brass lantern."), std::string::npos);
}

// A state made by hand: the header, then things each inside the one before.
std::string nested(std::size_t depth, bool chain) {
  // With chain, thing i lies in thing i - 1; without it all lie in 0. For depth 2 the In lines are
  // 0 and 1, or 0 and 0. End always matches the number of things, so only the depth or the count
  // can be at fault.
  std::string s = " Version: 1\n%%\n";
  for (std::size_t i = 1; i <= depth; ++i) {
    s += "Thing: " + std::to_string(i) + "\nIn: " + std::to_string(chain ? i - 1 : 0) + "\nInventory:\nName: x\n%%\n";
  }
  return s + "End: " + std::to_string(depth) + "\n%%\n";
}

TEST_F(PersistE2E, BrokenAndHostileStateFilesAreSetAsideAndTheAccountStillLogsIn) {
  fs::path bobFile, annFile;
  std::string bobState, good;
  {
    auto server = start();
    Client bob(server->Port());
    EnterWorld(bob, "Bob");
    ask(bob, "get box");
    quit(bob);
    // Bob's file is the only one until Ann enters, which is how it is told apart: the file names
    // are hashes and do not show whose they are.
    bobState = waitForState(data_, "BOX");
    bobFile = stateFiles(data_).front();
    Client ann(server->Port());
    EnterWorld(ann, "Ann");
    ask(ann, "get lantern");
    quit(ann);
    stop(*server);
  }
  for (const auto& p : stateFiles(data_)) {
    if (p != bobFile) annFile = p;
  }
  ASSERT_FALSE(annFile.empty());
  good = readFile(annFile);

  struct Case {
    std::string name;
    std::string bytes;
    std::string logged;  // what the log line says after the file's name
  };
  std::string unknown = good;
  // Puts the foreign attribute at the head of record 1, the first thing after the header.
  unknown.insert(unknown.find("Thing: 1"), "Start:\n");
  // The binary case passes its length of 8 because the zero bytes would end the string early, and
  // its literal is split so that the E is not read as part of the hex escape. The 10,000 deep
  // chain already breaks the limit on things, so the limit on depth needs its own case: 65 things,
  // one past the 64 allowed.
  const Case cases[] = {
      {"empty", "", ": empty;"},
      {"truncated", good.substr(0, good.size() / 2), ": cut short"},
      {"binary",
       std::string("\x7f"
                   "ELF\0\0\x01\x02",
                   8),
       ": not text;"},
      {"malformed", "Name: a lantern\n%%\n", ", record 0: no header;"},
      {"unknown attribute", unknown, ", record 1: unknown attribute START;"},
      {"10,000 deep", nested(10000, true), ": more than 5000 things;"},
      {"65 deep", nested(65, true), ", record 65: nested deeper than 64;"},
      {"100,000 things", nested(100000, false), ": more than 5000 things;"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written while no server runs, so the next start meets exactly these bytes.
    data_.Write(annFile.lexically_relative(data_.Path()), c.bytes);
    auto server = start();
    Client ann(server->Port());
    EXPECT_NE(logIn(ann, "Ann").find("The hall"), std::string::npos);
    EXPECT_EQ(ask(ann, "inv"), Delivered("\033[33mYou are not carrying anything.\n"));
    const auto line = server->WaitForLine("Bad player state " + annFile.filename().string() + c.logged);
    ASSERT_TRUE(line);
    // Swaps the final "zam" for "bad" and numbers repeats: X.state.zam becomes X.state.bad in the
    // first round, X.state.bad.1 in the second and X.state.bad.7 in the eighth. Earlier files
    // stay, so n must grow by one per case.
    const std::string aside =
        annFile.string().substr(0, annFile.string().size() - 3) + "bad" + (n == 0 ? "" : "." + std::to_string(n));
    EXPECT_NE(line->find("set aside as " + fs::path(aside).filename().string()), std::string::npos) << *line;
    EXPECT_EQ(readFile(aside), c.bytes);
    ++n;
    quit(ann);
    stop(*server);
  }
  // Eight starts with a broken neighbour must not have touched Bob's file.
  EXPECT_EQ(readFile(bobFile), bobState);
  auto server = start();
  Client bob(server->Port());
  logIn(bob, "Bob");
  EXPECT_NE(ask(bob, "inv").find("a wooden box"), std::string::npos);
}

TEST_F(SavingOften, AFullPlayersFolderKeepsTheOldStateTellsOnceInRedAndSavesWhenSpaceReturns) {
  // The server inherits the ignored signal: a write past the limit fails with
  // EFBIG, as on a full disk, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // Has to follow the signal call, since a child takes over ignored signals only as they are when
  // it is started.
  auto server = start();
  Client ann(server->Port());
  EnterWorld(ann, "Ann");
  ask(ann, "get lantern");
  const std::string saved = waitForState(data_, "LANTERN");

  // Only the soft limit drops to one byte. The hard limit stays unlimited so that the soft one can
  // be raised again later without privileges.
  rlimit full{1, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(server->Pid(), RLIMIT_FSIZE, &full, nullptr), 0);
  ask(ann, "get box");
  EXPECT_TRUE(ann.TryReadUntil(kNotSaved));
  EXPECT_TRUE(server->WaitForLine("Error saving player state: "));
  // Told once, however often the saves fail meanwhile.
  const std::string meanwhile = ann.ReadFor(2500ms);
  EXPECT_EQ(meanwhile.find("could not be saved"), std::string::npos) << meanwhile;
  EXPECT_EQ(readFile(stateFiles(data_).front()), saved);

  rlimit room{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(server->Pid(), RLIMIT_FSIZE, &room, nullptr), 0);
  // Ann does nothing after the limit is lifted, so the box can reach the file only if the failed
  // save is tried again.
  waitForState(data_, "BOX");
  expectEveryStateReadable(data_);
}

TEST_F(SavingOften, NothingIsDuplicatedByQuickReturnsOrAHangUpDuringASave) {
  auto server = start();
  {
    Client ann(server->Port());
    EnterWorld(ann, "Ann");
    ask(ann, "get lantern");
    // Quit with an interval save on its way, then straight back in.
    quit(ann);
    ann.Line("0");
    ann.ReadToClose();
  }
  {
    Client ann(server->Port());
    logIn(ann, "Ann");
    EXPECT_NE(ask(ann, "inv").find("a brass lantern"), std::string::npos);
    // The hall is where the lantern started, so a second copy would show up here.
    EXPECT_EQ(ask(ann, "look").find("a brass lantern"), std::string::npos);
    ask(ann, "get box");
    ann.Close();  // hung up, with the save of the box under way
  }
  // The server must have noticed the hang-up before Ann returns, or the new login could meet her
  // old session.
  ASSERT_TRUE(server->WaitForLine("Connection dropped by remote client: "));
  ASSERT_TRUE(server->WaitForLine("Connection closed: "));
  Client ann(server->Port());
  logIn(ann, "Ann");
  const std::string inv = ask(ann, "inv");
  EXPECT_NE(inv.find("a brass lantern"), std::string::npos) << inv;
  EXPECT_NE(inv.find("a wooden box"), std::string::npos) << inv;
  const std::string hall = ask(ann, "look");
  // The lantern and the box are all the hall held, and Ann carries both, so any "You see a" would
  // be a duplicate.
  EXPECT_EQ(hall.find("You see a"), std::string::npos) << hall;
}

class SavingOff : public PersistE2E {
 protected:
  SavingOff() : PersistE2E("") {}
};

TEST_F(SavingOff, AQuittingPlayerDropsEverythingAndNothingIsWritten) {
  auto server = start();
  Client ann(server->Port());
  EnterWorld(ann, "Ann");
  ask(ann, "get lantern");
  ann.Line("quit");
  // The drop is reported between the command and the menu, so it is looked for in the text read on
  // the way there.
  EXPECT_NE(ann.ReadUntil("Select an option:").find("You drop a brass lantern."), std::string::npos);
  ann.ReadUntil(kPrompt);
  ask(ann, "1");
  EXPECT_EQ(ask(ann, "inv"), Delivered("\033[33mYou are not carrying anything.\n"));
  EXPECT_TRUE(stateFiles(data_).empty());
}

}  // namespace
}  // namespace e2e
