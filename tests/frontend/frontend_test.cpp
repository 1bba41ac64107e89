#include "frontend/frontend.hpp"
#include "platform/wipe.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "attr/attr.hpp"
#include "config/login.hpp"
#include "config/server.hpp"
#include "frontend/internal/account_file.hpp"
#include "frontend/internal/front.hpp"
#include "frontend/internal/password.hpp"
#include "frontend/internal/throttle.hpp"
#include "locks/mutex.hpp"
#include "logging/log.hpp"
#include "recordjar/jar.hpp"
#include "support/config.hpp"
#include "support/file_size_limit.hpp"
#include "support/writer.hpp"

namespace frontend {
namespace {

namespace fs = std::filesystem;

// The prompt switches to magenta and leaves it on. A delivery that begins with plain text
// therefore starts with a reset, as plain() expects, while one that begins with its own colour
// needs none, as then() expects.
constexpr std::string_view kPrompt = "\033[35m>";
const std::string kAccountPrompt =
    "Enter your account ID or just press enter to create a new account, enter QUIT to leave the server:";
const std::string kPasswordPrompt = "Enter the password for your account ID or just press enter to cancel:";
const std::string kNewAccountPrompt = "Enter text to use for your new account ID or just press enter to cancel:";
const std::string kNewPasswordPrompt = "Enter a password to use for your account ID or just press enter to cancel:";
const std::string kConfirmPrompt = "Enter your password again to confirm or just press enter to cancel:";
const std::string kNamePrompt = "Enter a name for your character or just press enter to cancel:";
const std::string kMenu = "\n  Main Menu\n  ---------\n\n  1. Enter game\n  0. Quit\n\nSelect an option:";
const std::string kExplain =
    "Your account ID can be anything you can remember: an email address, a book title, a film title, a quote. "
    "You can use upper and lower case characters, numbers and symbols. The only restriction is it has to be at "
    "least 10 characters long.\n\nThis is NOT your character's name it is for your account ID for logging in "
    "only.\n";
const std::string kCancelled = "\033[33mAccount creation cancelled.\n\033[0m";
const std::string kIncorrect = "\033[31mAcount ID or password is incorrect.\n\033[0m";
const std::string kInUse =
    "\033[31mAcount is already logged in. If your connection to the server was unceramoniously terminated you may "
    "need to wait a while for the account to automatically logout.\n\033[0m";
const std::string kBadName =
    "\033[31mA character's name must only contain the upper or lower cased letters 'a' through 'z'. Using other "
    "letters, such as those with accents, will make it harder for other players to interact with you if they "
    "cannot type your character's name. \n\033[0m";
const std::string kBadGender = "\033[31mPlease specify male or female.\n\033[0m";
const std::string kTaken = "\033[31mThe account ID you used is not available.\n\033[0m";
const std::string kMismatch = "\033[31mPasswords do not match, please try again.\n\033[0m";
const std::string kInvalidOption = "\033[31mInvalid option selected.\033[0m";

// A delivery whose first message is plain text.
std::string plain(std::string_view text) { return "\033[0m" + std::string(text) + "\n" + std::string(kPrompt); }
// A delivery of a coloured message followed by a prompt text.
std::string then(std::string_view colored, std::string_view text) {
  // A message such as kCancelled already ends in a line feed and a reset, so the line feed added
  // here leaves a blank line before the prompt text. The welcome lines have no line feed of their
  // own; there the blank line comes from the one that starts kMenu.
  return std::string(colored) + "\n" + std::string(text) + "\n" + std::string(kPrompt);
}
std::string genderPrompt(std::string_view name) {
  return "Would you like " + std::string(name) + " to be male or female?";
}

// One front end with its connection.
class Session {
 public:
  explicit Session(Link link = {}) : out_(std::make_shared<support::FakeWriter>()), fe_(New(out_, std::move(link))) {}

  // Hands one line (with its line feed, as the connection does) to Parse and
  // returns the bytes written since the last call.
  std::string Say(std::string_view text) {
    // The line lives in a member because Parse can overwrite it in place, and the tests read those
    // bytes afterwards through LastLine.
    line_.assign(text.begin(), text.end());
    line_.push_back('\n');
    err_ = fe_->Parse(line_);
    return Take();
  }
  // The bytes written since the last look.
  std::string Take() {
    const auto writes = out_->Writes();
    std::string got;
    // seen_ counts the writes already handed out, so each write is returned once. An answer that
    // arrives after Parse has returned is picked up by a later Take.
    for (; seen_ < writes.size(); ++seen_) got += writes[seen_];
    return got;
  }
  // Runs the lines in order; returns what the last one wrote.
  std::string Path(const std::vector<std::string>& lines) {
    std::string last;
    for (const auto& l : lines) last = Say(l);
    return last;
  }
  // The bytes of the last line after Parse returned.
  const std::vector<char>& LastLine() const { return line_; }
  // Say returns an empty string both for no write and for an empty write; comparing this count
  // before and after tells the two apart.
  std::size_t Writes() const { return out_->Writes().size(); }
  std::error_code Err() const { return err_; }
  Frontend& Fe() { return *fe_; }
  internal::Front& Record() { return dynamic_cast<internal::Front&>(*fe_); }
  std::shared_ptr<support::FakeWriter> Out() { return out_; }

 private:
  // Declared before fe_ because members are initialized in this order and the initializer of fe_
  // passes out_ to New.
  std::shared_ptr<support::FakeWriter> out_;
  std::unique_ptr<Frontend> fe_;
  std::vector<char> line_;
  std::error_code err_;
  std::size_t seen_ = 0;
};

// The connection's executor, run by the test: what the front end posts waits
// until the test runs it, on the test's thread.
class Executor {
 public:
  // A callable posted for later is run by RunOne as any other: the front end
  // checks the (fake) time itself.
  Link LinkFor(std::string peer) {
    const auto post = [this](std::function<void()> f) {
      std::lock_guard lock(mu_);
      posted_.push_back(std::move(f));
      arrived_.notify_all();
    };
    return {std::move(peer), post, [post](std::chrono::steady_clock::duration, std::function<void()> f) { post(f); }};
  }
  // Waits for the next posted callable and runs it; false if none came.
  bool RunOne() {
    std::function<void()> f;
    {
      std::unique_lock lock(mu_);
      if (!arrived_.wait_for(lock, std::chrono::seconds(60), [this] { return !posted_.empty(); })) return false;
      f = std::move(posted_.front());
      posted_.pop_front();
    }
    f();
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> posted_;  // guarded by mu_
};

// A clock the throttle reads that moves only when told.
std::chrono::steady_clock::time_point fakeNow{};
// Its address is stored in internal::throttleNow, and a plain function cannot capture a test's
// local variable, so the time is a global that tests advance by hand.
std::chrono::steady_clock::time_point fakeClock() { return fakeNow; }

// kHash is the MD5 of kID and gives the account file its name, so the two constants must change
// together.
const std::string kID = "The quick brown fox jumps over the lazy dog";
const std::string kHash = "9e107d9d372bb6826bd81d3542a419d6";
const std::string kPassword = "correct horse battery";

// The first blank line brings up the greeting and the second, given in place of an account ID,
// starts a new account. The ID, the password twice and the name follow, which leaves the session
// at the gender question with nothing stored yet.
std::vector<std::string> toGender(const std::string& id = kID, const std::string& pw = kPassword,
                                  const std::string& name = "Bob") {
  return {"", "", id, pw, pw, name};
}

class FrontendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    attr::Init();
    frontend::Init();
    config::Server.Greeting = "";
    config::Server.SetPermissions = false;
    // The tests that set nothing rely on what a default LoginSettings gives: minimum lengths of
    // ten, the SHA-512 fields in the file and no throttling. Tests that change a setting need not
    // undo it for the next one.
    config::Login = config::LoginSettings{};
    std::random_device rd;
    // A directory named with two random draws keeps test processes that run at the same time out
    // of each other's account files.
    dir_ = fs::temp_directory_path() / ("hearth-frontend-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_ / "players");
    config::Server.DataDir = dir_.string();
  }
  void TearDown() override {
    // The fake clock is installed through a global, so the real one is put back here, even when a
    // test stopped early at a failed assertion.
    internal::throttleNow = &internal::Throttle::Clock::now;
    std::error_code ec;
    // A test may have left the folder without write permission, and its entries could not be
    // deleted then. The error_code overloads keep a failed clean-up from throwing.
    fs::permissions(dir_ / "players", fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  fs::path players() const { return dir_ / "players"; }
  fs::path accountFile(const std::string& hash = kHash) const { return players() / (hash + ".zam"); }

  // Creates an account and returns its session, now at the menu.
  std::unique_ptr<Session> create(const std::string& id = kID, const std::string& pw = kPassword,
                                  const std::string& name = "Bob") {
    // The session returned is logged in and holds the claim on its account. Callers that want to
    // log in again close it first; callers that want the account busy keep the pointer.
    auto s = std::make_unique<Session>();
    s->Path(toGender(id, pw, name));
    EXPECT_EQ(s->Say("m"), then("\033[32mWelcome " + name + "!\033[0m", kMenu));
    return s;
  }

  recordjar::Jar readAccount(const fs::path& p) const {
    // Record 0 of the jar holds the account's own fields and record 1 the player, which is the
    // order the tests index them in.
    std::ifstream in(p, std::ios::binary);
    return recordjar::Read(in, "description");
  }

  bool anyTemporary() const {
    for (const auto& e : fs::directory_iterator(players())) {
      if (e.path().extension() == ".tmp") return true;
    }
    return false;
  }

  static bool logged(const logging::Capture& log, std::string_view line) {
    for (const auto& l : log.Lines()) {
      if (l == line) return true;
    }
    return false;
  }

  const support::ScopedConfig restore_;
  fs::path dir_;
  logging::Capture log_;
};

// Every transition of the dialogue with the exact bytes of its delivery.
TEST_F(FrontendTest, Transitions) {
  // Alice's session is held in a variable to the end of the test: destroying it would give up its
  // claim, and the row "login password in use" would log in instead. Carol's is closed at once so
  // that rows can log in as her.
  const auto inUse = create("existing account", "existing password", "Alice");  // stays logged in
  create("second account", "second password", "Carol")->Fe().Close();

  struct Case {
    std::string name;
    std::vector<std::string> before;
    std::string input;
    std::string want;
    // Set for the rows in which Parse must return ClosedError; these also expect nothing to be
    // written.
    bool closes = false;
  };
  const std::vector<std::string> login = {""};
  const std::vector<std::string> password = {"", "second account"};
  const std::vector<std::string> newID = {"", ""};
  const std::vector<std::string> newPassword = {"", "", "a new account"};
  const std::vector<std::string> confirm = {"", "", "a new account", "a password"};
  const std::vector<std::string> name = {"", "", "a new account", "a password", "a password"};
  const std::vector<std::string> gender = toGender("a new account", "a password", "Dave");
  const std::vector<std::string> takenGender = toGender("second account", "a password", "Dave");
  // Reaches the menu by logging in as Carol, which works in row after row because the loop closes
  // each session.
  auto menu = [](std::vector<std::string> v) {
    v.insert(v.end(), {"", "second account", "second password"});
    return v;
  };
  // The greeting is empty in this fixture but its line feed is still sent, so the first row
  // expects a line feed before the account prompt. In the row "gender account taken" the ID is
  // accepted when typed and refused only at the last answer, when the account is stored.
  const Case cases[] = {
      {"greeting", {}, "", plain("\n" + kAccountPrompt)},
      {"login id blank", login, "", plain(kExplain + "\n" + kNewAccountPrompt)},
      {"login id quit", login, "quit", "", true},
      {"login id other", login, "second account", plain(kPasswordPrompt)},
      {"login password blank", password, "", then("\033[33mLogin cancelled.\n\033[0m", kAccountPrompt)},
      {"login password wrong", password, "wrong password", then(kIncorrect, kAccountPrompt)},
      {"login password unknown account", {"", "no such account"}, "second password", then(kIncorrect, kAccountPrompt)},
      {"login password in use", {"", "existing account"}, "existing password", then(kInUse, kAccountPrompt)},
      {"login password correct", password, "second password", then("\033[32mWelcome back Carol!\033[0m", kMenu)},
      {"new id blank", newID, "", then(kCancelled, kAccountPrompt)},
      {"new id short", newID, "123456789",
       then("\033[31mAccount ID is too short. Needs to be 10 characters or longer.\n\033[0m", kNewAccountPrompt)},
      {"new id long enough", newID, "1234567890", plain(kNewPasswordPrompt)},
      {"new password blank", newPassword, "", then(kCancelled, kAccountPrompt)},
      {"new password short", newPassword, "123456789",
       then("\033[31mPassword is too short. Needs to be 10 characters or longer.\n\033[0m", kNewPasswordPrompt)},
      {"new password long enough", newPassword, "1234567890", plain(kConfirmPrompt)},
      {"confirm blank", confirm, "", then(kCancelled, kAccountPrompt)},
      {"confirm different", confirm, "a passwore", then(kMismatch, kNewPasswordPrompt)},
      {"confirm same", confirm, "a password", plain(kNamePrompt)},
      {"name blank", name, "", then(kCancelled, kAccountPrompt)},
      {"name short", name, "Al", then("\033[31mThe name 'Al' is too short.\n\033[0m", kNamePrompt)},
      {"name not letters", name, "Bob1", then(kBadName, kNamePrompt)},
      {"name valid", name, "Dave", plain(genderPrompt("Dave"))},
      {"gender blank", gender, "", std::string(kPrompt)},
      {"gender other", gender, "man", then(kBadGender, genderPrompt("Dave"))},
      {"gender account taken", takenGender, "f", then(kTaken, kAccountPrompt)},
      {"gender stored", gender, "f", then("\033[32mWelcome Dave!\033[0m", kMenu)},
      {"menu blank", menu({}), "", std::string(kPrompt)},
      {"menu quit", menu({}), "0", "", true},
      {"menu other", menu({}), "2", kInvalidOption + "\n" + std::string(kPrompt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.Path(c.before);
    EXPECT_EQ(s.Say(c.input), c.want);
    EXPECT_EQ(s.Err(), c.closes ? ClosedError() : std::error_code());
    // The rows share one data directory. Close frees Carol's account for the next row, and the
    // file written by "gender stored" is removed so that the rows do not depend on their order.
    // Removing a file that does not exist just returns false.
    s.Fe().Close();
    fs::remove(accountFile(internal::HashAccount("a new account")));
  }
}

// The prompt each state shows on its next line proves where the machine went.
// Hiding covers each password line from its prompt to its reading, and stays
// on from a password to its confirmation; every hidden line read is told.
TEST_F(FrontendTest, InputIsHiddenFromEachPasswordPromptToItsLine) {
  using Events = std::vector<std::string>;
  Session s;
  s.Path({"", ""});
  auto out = s.Out();
  // Drops the events of the lines that led here, so each later check sees the events of one line.
  out->TakeEvents();
  const auto after = [&](const std::string& line) {
    s.Say(line);
    return out->TakeEvents();
  };
  // The order of the events counts: hide comes before the write that carries the password prompt,
  // so echo is already off when the player is asked.
  EXPECT_EQ(after(kID), (Events{"hide", "write"}));
  EXPECT_EQ(after("too short"), (Events{"hide", "write"}));       // asked again, still hidden
  EXPECT_EQ(after(kPassword), (Events{"hide", "write"}));         // on to the confirmation
  EXPECT_EQ(after("something else"), (Events{"hide", "write"}));  // mismatch: the password again
  EXPECT_EQ(after(kPassword), (Events{"hide", "write"}));
  EXPECT_EQ(after(kPassword), (Events{"show", "write"}));  // the name is shown again
  EXPECT_EQ(after("Bob"), (Events{"write"}));
  EXPECT_EQ(after("m"), (Events{"write"}));
  // Quitting from the menu writes nothing and leaves the echo as it is.
  EXPECT_EQ(after("0"), (Events{}));

  Session login;
  login.Say("");
  out = login.Out();
  out->TakeEvents();
  const auto loginAfter = [&](const std::string& line) {
    login.Say(line);
    return out->TakeEvents();
  };
  EXPECT_EQ(loginAfter(kID), (Events{"hide", "write"}));
  EXPECT_EQ(loginAfter(""), (Events{"show", "write"}));  // cancelled
  EXPECT_EQ(loginAfter(kID), (Events{"hide", "write"}));
  EXPECT_EQ(loginAfter(kPassword), (Events{"show", "write"}));  // welcome back
  EXPECT_EQ(loginAfter("0"), (Events{}));
}

TEST_F(FrontendTest, StatesHoldAfterRepeatsAndReturns) {
  Session s;
  // "short" has five bytes and is refused, so the next line must be read as an account ID again
  // and not as a password.
  s.Path({"", "", "short"});
  EXPECT_EQ(s.Say("long enough id"), plain(kNewPasswordPrompt));
  s.Say("short");
  EXPECT_EQ(s.Say("long password"), plain(kConfirmPrompt));
  // A mismatch asks for the password again, not for the account ID.
  EXPECT_EQ(s.Say("other password"), then(kMismatch, kNewPasswordPrompt));
  EXPECT_EQ(s.Say("third password"), plain(kConfirmPrompt));
  // After the mismatch "third password" has replaced "long password" as the one to confirm, so
  // typing the older one is a mismatch too.
  EXPECT_EQ(s.Say("long password"), then(kMismatch, kNewPasswordPrompt));
  s.Say("third password");
  EXPECT_EQ(s.Say("third password"), plain(kNamePrompt));
  s.Say("X1");
  EXPECT_EQ(s.Say("bOb"), plain(genderPrompt("bOb")));
  s.Say("");
  s.Say("woman");
  // The blank line and "woman" both left the dialogue at the gender question. The answer is
  // matched without regard to case, while the name keeps the case it was typed in.
  EXPECT_EQ(s.Say("FeMaLe"), then("\033[32mWelcome bOb!\033[0m", kMenu));
  // The menu is not repeated after an invalid choice.
  EXPECT_EQ(s.Say("x"), kInvalidOption + "\n" + std::string(kPrompt));
  EXPECT_EQ(s.Say("x"), kInvalidOption + "\n" + std::string(kPrompt));
  // Back at the login after a cancel: the next line is an account ID.
  Session t;
  t.Path({"", "", ""});
  EXPECT_EQ(t.Say("anything"), plain(kPasswordPrompt));
}

TEST_F(FrontendTest, GreetingStartsTheDelivery) {
  config::Server.Greeting = "Welcome to Hearth!";
  Session s;
  // A greeting without colour gets the reset in front. The one below brings its own colour
  // sequence and is sent as it stands, with no reset added.
  EXPECT_EQ(s.Say(""), "\033[0mWelcome to Hearth!\n" + kAccountPrompt + "\n" + std::string(kPrompt));
  config::Server.Greeting = "\033[36mHearth\033[0m";
  Session t;
  EXPECT_EQ(t.Say(""), "\033[36mHearth\033[0m\n" + kAccountPrompt + "\n" + std::string(kPrompt));
}

TEST_F(FrontendTest, QuitInAnyCaseAtTheAccountPromptCloses) {
  for (const std::string q : {"QUIT", "quit", "Quit", "qUiT", "  quit \r", "\tQUIT\v"}) {
    SCOPED_TRACE(q);
    Session s;
    s.Say("");
    // Closing must not even send an empty write, which the string from Say could not show.
    const auto writes = s.Writes();
    EXPECT_EQ(s.Say(q), "");
    EXPECT_EQ(s.Err(), ClosedError());
    EXPECT_EQ(s.Writes(), writes);
  }
  // At the password prompt the same word is a password.
  Session s;
  s.Path({"", "some account"});
  EXPECT_EQ(s.Say("QUIT"), then(kIncorrect, kAccountPrompt));
  EXPECT_EQ(s.Err(), std::error_code());
  // Not a word of its own: an account ID.
  EXPECT_EQ(s.Say("QUIT NOW"), plain(kPasswordPrompt));
}

TEST_F(FrontendTest, MenuComparesTheWholeTrimmedLine) {
  auto s = create();
  // This world has no start location, so choosing 1 is refused and the menu stays.
  const std::string nowhere =
      "\033[31mThere is nowhere to enter the world just now, please try again later.\033[0m\n" + std::string(kPrompt);
  struct Case {
    std::string input, want;
  };
  // The choice is matched as text and not read as a number: "01" and "1x" would both count as 1 in
  // a lenient number parser, and "10" contains both valid choices. Blank lines get a bare prompt
  // with no complaint.
  const Case cases[] = {
      {"", std::string(kPrompt)},
      {"   \t", std::string(kPrompt)},
      {" 1 ", nowhere},
      {"\t1\r", nowhere},
      {"1", nowhere},
      {"01", kInvalidOption + "\n" + std::string(kPrompt)},
      {"1x", kInvalidOption + "\n" + std::string(kPrompt)},
      {"x0", kInvalidOption + "\n" + std::string(kPrompt)},
      {"0 0", kInvalidOption + "\n" + std::string(kPrompt)},
      {"10", kInvalidOption + "\n" + std::string(kPrompt)},
      {"one", kInvalidOption + "\n" + std::string(kPrompt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(s->Say(c.input), c.want);
    EXPECT_EQ(s->Err(), std::error_code());
  }
  EXPECT_EQ(s->Say(" 0 \r"), "");
  EXPECT_EQ(s->Err(), ClosedError());
}

TEST_F(FrontendTest, TrimsUnicodeWhiteSpace) {
  auto s = create();
  // No-break space and ideographic space around the choice.
  EXPECT_EQ(s->Say("\u00a0\u30000\u3000"), "");
  EXPECT_EQ(s->Err(), ClosedError());
}

TEST_F(FrontendTest, ClosedIsFinal) {
  Session s;
  s.Say("");
  s.Fe().Close();
  s.Fe().Close();
  const auto writes = s.Writes();
  for (const std::string line : {"", "quit", "anything"}) {
    // An empty span has not even a line feed, and a closed front end must still answer it with
    // ClosedError.
    EXPECT_EQ(s.Fe().Parse(std::span<char>()), ClosedError());
    EXPECT_EQ(s.Say(line), "");
    EXPECT_EQ(s.Err(), ClosedError());
  }
  EXPECT_EQ(s.Writes(), writes);
  EXPECT_EQ(ClosedError().message(), "frontend closed");
}

TEST_F(FrontendTest, AccountFileFields) {
  auto s = create(kID, kPassword, "MiXy");
  ASSERT_TRUE(fs::exists(accountFile()));
  EXPECT_TRUE(logged(log_, "New account created: " + accountFile().string()));
  EXPECT_FALSE(anyTemporary());
  EXPECT_EQ(fs::status(accountFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const auto jar = readAccount(accountFile());
  // ASSERT and not EXPECT, because the lines below index both records. The count of four fields
  // then shows that the first record holds nothing beyond the account hash, salt, password and
  // creation time.
  ASSERT_EQ(jar.size(), 2u);
  const auto& head = jar[0];
  EXPECT_EQ(head.size(), 4u);
  EXPECT_EQ(head.at("ACCOUNT"), kHash);
  const std::string& salt = head.at("SALT");
  EXPECT_EQ(salt.size(), 32u);
  for (unsigned char c : salt) EXPECT_TRUE(c > 0x20 && c < 0x7F) << int(c);
  const std::string& password = head.at("PASSWORD");
  ASSERT_EQ(password.size(), 88u);
  EXPECT_EQ(password.substr(86), "==");
  EXPECT_EQ(
      password.substr(0, 86).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  // Repeats the login's calculation from the stored salt and the typed password, so a file that
  // passes here can be logged in to.
  EXPECT_EQ(password, internal::EncodeBase64URL(internal::HashPassword(salt, kPassword)));
  const std::string& created = head.at("CREATED");
  // tm_year counts from 1900. Only the local year is looked for, which leaves the rest of the date
  // format open.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_NE(created.find(std::to_string(local.tm_year + 1900)), std::string::npos) << created;

  const std::map<std::string, std::string> want = {
      {"NAME", "MiXy"}, {"ALIAS", "MIXY"}, {"GENDER", "MALE"},
      {"REF", "R1"},    {"INVENTORY", ""}, {"DESCRIPTION", "This is an adventurer, just like you!"},
  };
  // Copied into a std::map so that the whole record is compared at once, and an extra field fails
  // the test just as a missing one does.
  const std::map<std::string, std::string> got(jar[1].begin(), jar[1].end());
  EXPECT_EQ(got, want);
  // The typed account ID is stored nowhere.
  std::ifstream in(accountFile(), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str().find("quick brown"), std::string::npos);
}

TEST_F(FrontendTest, SetPermissionsMakesTheFileGroupWritable) {
  // With the setting on the file mode is 0660; AccountFileFields checks 0600 with it off.
  config::Server.SetPermissions = true;
  create();
  EXPECT_EQ(fs::status(accountFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
}

TEST_F(FrontendTest, GenderAnswers) {
  struct Case {
    std::string answer, gender;
  };
  const Case cases[] = {{"m", "MALE"},   {"M", "MALE"},   {"male", "MALE"},     {"MaLe", "MALE"},
                        {"f", "FEMALE"}, {"F", "FEMALE"}, {"female", "FEMALE"}, {" FEMALE\r", "FEMALE"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string name = "Pat" + std::string(1, static_cast<char>('a' + n));
    const std::string id = "gender account " + std::to_string(n++);
    Session s;
    s.Path(toGender(id, kPassword, name));
    EXPECT_EQ(s.Say(c.answer), then("\033[32mWelcome " + name + "!\033[0m", kMenu));
    const auto jar = readAccount(accountFile(internal::HashAccount(id)));
    ASSERT_EQ(jar.size(), 2u);
    EXPECT_EQ(jar[1].at("GENDER"), c.gender);
  }
  for (const std::string refused : {"man", "MF", "ma", "x", "males", "m f"}) {
    SCOPED_TRACE(refused);
    Session s;
    s.Path(toGender("refused account", kPassword, "Pat"));
    EXPECT_EQ(s.Say(refused), then(kBadGender, genderPrompt("Pat")));
    EXPECT_FALSE(fs::exists(accountFile(internal::HashAccount("refused account"))));
  }
}

TEST_F(FrontendTest, LengthLimitsCountBytes) {
  struct Case {
    std::string input;
    bool accepted;
  };
  // "é" is two bytes: five of them make ten bytes.
  const Case cases[] = {{"123456789", false},
                        {"1234567890", true},
                        {"\u00e9\u00e9\u00e9\u00e9\u00e9", true},
                        {"\u00e9\u00e9\u00e9\u00e9", false},
                        {"  12345678  ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Session s;
    s.Path({"", ""});
    // The same text is sent twice. If it is long enough, it passes first as the account ID and
    // then as the password; if not, both lines are refused at the account ID. "  12345678  " has
    // twelve bytes but only eight after trimming, so it is refused.
    EXPECT_EQ(s.Say(c.input).find(kNewPasswordPrompt) != std::string::npos, c.accepted);
    EXPECT_EQ(s.Say(c.input).find(kConfirmPrompt) != std::string::npos, c.accepted);
  }
  // The two limits are independent and each message quotes its own: with four and six, "abcd" is
  // accepted as an ID while "12345" is too short for a password.
  config::Login.AccountLength = 4;
  config::Login.PasswordLength = 6;
  Session s;
  EXPECT_NE(s.Path({"", ""}).find("at least 4 characters long."), std::string::npos);
  EXPECT_EQ(s.Say("abc"),
            then("\033[31mAccount ID is too short. Needs to be 4 characters or longer.\n\033[0m", kNewAccountPrompt));
  EXPECT_EQ(s.Say("abcd"), plain(kNewPasswordPrompt));
  EXPECT_EQ(s.Say("12345"),
            then("\033[31mPassword is too short. Needs to be 6 characters or longer.\n\033[0m", kNewPasswordPrompt));
  EXPECT_EQ(s.Say("123456"), plain(kConfirmPrompt));
}

TEST_F(FrontendTest, NameRules) {
  struct Case {
    std::string name, want;
  };
  const Case cases[] = {
      {"Al", then("\033[31mThe name 'Al' is too short.\n\033[0m", kNamePrompt)},
      {"B0b", then(kBadName, kNamePrompt)},
      {"Bob Smith", then(kBadName, kNamePrompt)},
      {"\u00c9a", then(kBadName, kNamePrompt)},  // three bytes, but not a to z
      {"bOB", plain(genderPrompt("bOB"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.Path({"", "", kID, kPassword, kPassword});
    EXPECT_EQ(s.Say(c.name), c.want);
  }
  // The sessions above stopped at the gender question or before it, so no file exists for kID and
  // this creation is not refused as taken.
  create(kID, kPassword, "bOB");
  const auto jar = readAccount(accountFile());
  EXPECT_EQ(jar[1].at("NAME"), "bOB");
  EXPECT_EQ(jar[1].at("ALIAS"), "BOB");
}

TEST_F(FrontendTest, LoginRoundTrip) {
  create(kID, kPassword, "Bob")->Fe().Close();
  Session s;
  s.Path({"", kID});
  EXPECT_EQ(s.Say(kPassword), then("\033[32mWelcome back Bob!\033[0m", kMenu));
  // The player's output goes to the connection, with the prompt.
  auto player = s.Record().player;
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(attr::FindName(player)->NameText("Someone"), "Bob");
  auto out = s.Out();
  const auto before = out->Writes().size();
  attr::FindPlayer(player)->Write("hello");
  ASSERT_EQ(out->Writes().size(), before + 1);
  EXPECT_EQ(out->Writes().back(), "hello" + std::string(kPrompt));
  // Closing frees the player's thing.
  s.Fe().Close();
  // Closing strips the player of its attributes. FindPlayer still returns something that can be
  // called, and Found() tells that no player attribute is behind it.
  EXPECT_TRUE(player->Attrs().empty());
  EXPECT_FALSE(attr::FindPlayer(player)->Found());
}

TEST_F(FrontendTest, AccountIDsAreCaseSensitive) {
  // The file name is the hash of the ID as typed, so another case leads to another file name, and
  // the login ends as it does for an account that does not exist.
  create("Case Sensitive Account", kPassword)->Fe().Close();
  Session s;
  s.Path({"", "case sensitive account"});
  EXPECT_EQ(s.Say(kPassword), then(kIncorrect, kAccountPrompt));
}

TEST_F(FrontendTest, WrongPasswordAndMissingAccountLookTheSame) {
  create()->Fe().Close();
  Session wrong;
  wrong.Path({"", kID});
  const std::string a = wrong.Say("not the password");
  Session missing;
  missing.Path({"", "nobody has this account"});
  const std::string b = missing.Say(kPassword);
  // The player gets identical bytes in both cases, so the answer does not tell whether the account
  // exists. Only the log keeps the two apart.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, then(kIncorrect, kAccountPrompt));
  EXPECT_TRUE(logged(log_, "Password invalid for: " + kHash + ".zam"));
  const std::string missingPath = accountFile(internal::HashAccount("nobody has this account")).string();
  EXPECT_TRUE(logged(log_, "Error opening account: open " + missingPath + ": No such file or directory"));
}

TEST_F(FrontendTest, AccountInUseIsRefusedUntilClosed) {
  auto first = create();
  Session second;
  second.Path({"", kID});
  EXPECT_EQ(second.Say(kPassword), then(kInUse, kAccountPrompt));
  EXPECT_TRUE(logged(log_, "Account already logged in: " + kHash));
  // Logged in (not created) counts the same.
  first->Fe().Close();
  // The refusal put this session back at the account prompt, so its path starts with the ID and
  // not with the blank line that a new session needs.
  EXPECT_EQ(second.Path({kID, kPassword}), then("\033[32mWelcome back Bob!\033[0m", kMenu));
  Session third;
  third.Path({"", kID});
  EXPECT_EQ(third.Say(kPassword), then(kInUse, kAccountPrompt));
  // A front end dropped without Close gives its claim back too.
  second.Fe().Close();
  {
    // Logs in and is destroyed at the closing brace without a call to Close, so the destructor has
    // to release the account for the fifth session.
    Session fourth;
    fourth.Path({"", kID, kPassword});
  }
  Session fifth;
  fifth.Path({"", kID});
  EXPECT_EQ(fifth.Say(kPassword), then("\033[32mWelcome back Bob!\033[0m", kMenu));
}

TEST_F(FrontendTest, CorruptedAccountFile) {
  // The file has an account record but no player record. Its password "x" could not match either,
  // yet the answer expected is the one about a damaged file, so the missing record is noticed
  // before the password counts. The temporary stream is closed at the end of the statement, before
  // the login reads the file.
  std::ofstream(accountFile()) << "Account: " << kHash << "\nPassword: x\nSalt: y\n%%\n";
  Session s;
  s.Path({"", kID});
  EXPECT_EQ(
      s.Say(kPassword),
      then("\033[31mSorry, there is a problem with your account, please contact the admins.\n\033[0m", kAccountPrompt));
  EXPECT_TRUE(logged(log_, "Account file corrupted: " + kHash + ".zam"));
}

TEST_F(FrontendTest, PlayerWithoutANameIsSomeone) {
  // The file is built by hand with the same hash and encoding that the front end stores, so the
  // login succeeds and the missing Name field is all that differs. The salt has twelve characters
  // here, so a login cannot count on the 32 of a new account.
  const std::string salt = "saltsaltsalt";
  const std::string pw = internal::EncodeBase64URL(internal::HashPassword(salt, kPassword));
  std::ofstream(accountFile()) << "Account: " << kHash << "\nPassword: " << pw << "\nSalt: " << salt
                               << "\n%%\nAlias: NOBODY\n\nA nameless one.\n%%\n";
  Session s;
  s.Path({"", kID});
  EXPECT_EQ(s.Say(kPassword), then("\033[32mWelcome back Someone!\033[0m", kMenu));
}

TEST_F(FrontendTest, AccountIDTakenLeavesTheFileAlone) {
  create()->Fe().Close();
  const auto before = readAccount(accountFile());
  Session s;
  s.Path(toGender(kID, "another password", "Eve"));
  EXPECT_EQ(s.Say("f"), then(kTaken, kAccountPrompt));
  // Comparing the whole jar shows that the second creation changed neither the password nor the
  // player.
  EXPECT_EQ(readAccount(accountFile()), before);
  EXPECT_EQ(s.Say("anything"), plain(kPasswordPrompt));
}

TEST_F(FrontendTest, PasswordMaterialIsWiped) {
  // Looks at the bytes where the typed text stood and ignores the rest of the line.
  auto zeroed = [](const std::vector<char>& line, std::string_view text) {
    // The trimmed text is wiped; the line feed is left to the connection.
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (line[i] != 0) return false;
    }
    return true;
  };
  Session s;
  s.Path({"", "", kID});
  s.Say("short");
  EXPECT_TRUE(zeroed(s.LastLine(), "short"));
  s.Say(kPassword);
  EXPECT_TRUE(zeroed(s.LastLine(), kPassword));
  s.Say("mismatched password");
  EXPECT_TRUE(zeroed(s.LastLine(), "mismatched password"));
  s.Path({kPassword, kPassword});
  EXPECT_TRUE(zeroed(s.LastLine(), kPassword));
  s.Path({"Bob", "m"});
  s.Fe().Close();

  // Covers a wrong password on an existing account, a right one, and passwords for an account with
  // no file: the line has to be wiped whichever way the login ends.
  for (const std::string& id : {kID, std::string("missing account")}) {
    Session t;
    t.Path({"", id});
    t.Say("wrong password");
    EXPECT_TRUE(zeroed(t.LastLine(), "wrong password"));
    t.Path({id, kPassword});
    EXPECT_TRUE(zeroed(t.LastLine(), kPassword));
  }

  std::vector<char> data{'s', 'e', 'c', 'r', 'e', 't'};
  platform::Wipe(std::span(data));
  EXPECT_EQ(data, std::vector<char>(6, 0));
}

// Failures to store the account are logged and told in red; the gender question
// stays and the next answer tries again. No temporary file is left behind.
TEST_F(FrontendTest, StoreFailuresStayAtTheGenderQuestion) {
  const std::string tmp = (players() / (kHash + ".tmp")).string();
  // Each case stores its account, then removes the file; the name stays taken
  // until the next start, so each case has a name of its own.
  const auto notSaved = [](const std::string& name) {
    return then("\033[31mSorry, your account could not be saved just now, please try again later.\n\033[0m",
                genderPrompt(name));
  };
  {
    SCOPED_TRACE("players folder missing");
    fs::remove_all(players());
    Session s;
    s.Path(toGender());
    log_.Clear();
    EXPECT_EQ(s.Say("m"), notSaved("Bob"));
    EXPECT_TRUE(logged(log_, "Error creating account: " + tmp + ", No such file or directory"));
    fs::create_directories(players());
    EXPECT_EQ(s.Say("m"), then("\033[32mWelcome Bob!\033[0m", kMenu));
    s.Fe().Close();
    fs::remove(accountFile());
  }
  {
    SCOPED_TRACE("write fails");
    Session s;
    s.Path(toGender(kID, kPassword, "Rob"));
    log_.Clear();
    {
      const support::FileSizeLimit full(16);
      EXPECT_EQ(s.Say("f"), notSaved("Rob"));
    }
    EXPECT_TRUE(logged(log_, "Error writing account: " + tmp + ", File too large"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
    EXPECT_FALSE(fs::exists(accountFile()));
    EXPECT_EQ(s.Say("f"), then("\033[32mWelcome Rob!\033[0m", kMenu));
    EXPECT_FALSE(anyTemporary());
    s.Fe().Close();
    fs::remove(accountFile());
  }
  if (::geteuid() != 0) {
    SCOPED_TRACE("players folder read-only");
    fs::permissions(players(), fs::perms::owner_read | fs::perms::owner_exec);
    Session s;
    s.Path(toGender(kID, kPassword, "Tom"));
    log_.Clear();
    EXPECT_EQ(s.Say("m"), notSaved("Tom"));
    EXPECT_TRUE(logged(log_, "Error creating account: " + tmp + ", Permission denied"));
    EXPECT_FALSE(anyTemporary());
    fs::permissions(players(), fs::perms::owner_all);
    EXPECT_EQ(s.Say("m"), then("\033[32mWelcome Tom!\033[0m", kMenu));
  }
}

TEST_F(FrontendTest, ConcurrentCreationOfOneAccountHasOneWinner) {
  constexpr int kThreads = 24;
  std::vector<std::unique_ptr<Session>> sessions;
  for (int i = 0; i < kThreads; ++i) {
    sessions.push_back(std::make_unique<Session>());
    // Each with a name of its own: only one may choose a name at a time.
    sessions.back()->Path(toGender(kID, kPassword, "Racer" + std::string(1, static_cast<char>('a' + i))));
  }
  std::vector<std::string> answers(kThreads);
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[i] = sessions[i]->Say("m");
    });
  }
  for (auto& t : threads) t.join();
  int won = 0;
  int refused = 0;
  for (const auto& a : answers) {
    if (a.starts_with("\033[32mWelcome Racer")) ++won;
    if (a == then(kTaken, kAccountPrompt)) ++refused;
  }
  EXPECT_EQ(won, 1);
  EXPECT_EQ(refused, kThreads - 1);
  int created = 0;
  for (const auto& l : log_.Lines()) created += l.starts_with("New account created: ");
  EXPECT_EQ(created, 1);
  EXPECT_FALSE(anyTemporary());
  EXPECT_EQ(readAccount(accountFile()).size(), 2u);
}

// A wait of one is worded "1 second", others "2 seconds" and so on.
std::string waitNote(int seconds) {
  return "\033[33mPlease wait " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
         " before you try again.\n\033[0m";
}

// Failed guesses slow the next attempt from the same address and on the same
// account; input in the wait is held and wiped, and the wait is told once.
TEST_F(FrontendTest, ThrottleSlowsGuessesPerAddressAndAccount) {
  create()->Fe().Close();
  config::Login.Throttle = true;
  internal::throttleNow = &fakeClock;
  const auto second = std::chrono::seconds(1);

  Session s(Link{"192.0.2.1:4000", {}, {}});
  s.Path({"", kID});
  EXPECT_EQ(s.Say("wrong password"),
            kIncorrect + "\n" + waitNote(1) + "\n" + kAccountPrompt + "\n" + std::string(kPrompt));
  const std::size_t writes = s.Writes();
  EXPECT_EQ(s.Say(kID), "");  // held, and wiped, until the wait is over
  EXPECT_EQ(s.Writes(), writes);
  EXPECT_EQ(s.LastLine(), std::vector<char>(kID.size() + 1, 0));
  fakeNow += second;
  // The held line first, then the one that ended the wait, each at its question.
  EXPECT_EQ(s.Say("wrong again"), plain(kPasswordPrompt) + kIncorrect + "\n" + waitNote(2) + "\n" + kAccountPrompt +
                                      "\n" + std::string(kPrompt));

  // Another address trying the same account waits for the account; a right
  // password is not even checked.
  Session t(Link{"[2001:db8::7]:4000", {}, {}});
  t.Path({"", kID});
  EXPECT_EQ(t.Say(kPassword), waitNote(2) + "\n" + kAccountPrompt + "\n" + std::string(kPrompt));
  // The first address waits for every account, a missing one too.
  fakeNow += second;
  EXPECT_EQ(s.Say("no such account at all"), "");  // held: the wait is not over
  fakeNow += second;
  EXPECT_EQ(s.Say("guess"), plain(kPasswordPrompt) + kIncorrect + "\n" + waitNote(4) + "\n" + kAccountPrompt + "\n" +
                                std::string(kPrompt));
  // Waiting is all it takes: never a lock-out.
  fakeNow += 4 * second;
  EXPECT_EQ(t.Path({kID, kPassword}), then("\033[32mWelcome back Bob!\033[0m", kMenu));
  EXPECT_EQ(internal::AddressThrottle().Size(), 1u);

  // Probing for a taken account ID through creation counts as a guess.
  Session u(Link{"198.51.100.9:1", {}, {}});
  u.Path(toGender(kID, kPassword, "Eve"));
  EXPECT_EQ(u.Say("m"), kTaken + "\n" + waitNote(4) + "\n" + kAccountPrompt + "\n" + std::string(kPrompt));
}

// What is typed during a wait is answered in order when the wait ends, without
// another line to set it off; a flood is bounded.
TEST_F(FrontendTest, LinesTypedDuringAWaitAreAnsweredWhenItEnds) {
  create()->Fe().Close();
  config::Login.Throttle = true;
  internal::throttleNow = &fakeClock;
  Executor ex;
  Session s(ex.LinkFor("192.0.2.9:1"));
  s.Path({"", kID});
  EXPECT_EQ(s.Say("wrong password"),
            kIncorrect + "\n" + waitNote(1) + "\n" + kAccountPrompt + "\n" + std::string(kPrompt));
  EXPECT_EQ(s.Path({kID, kPassword}), "");
  ASSERT_TRUE(ex.RunOne());  // the wake, early: the wait is not over and it waits again
  EXPECT_EQ(s.Take(), "");
  fakeNow += std::chrono::seconds(1);
  ASSERT_TRUE(ex.RunOne());
  EXPECT_EQ(s.Take(), plain(kPasswordPrompt) + then("\033[32mWelcome back Bob!\033[0m", kMenu));
  s.Fe().Close();

  Session flood(ex.LinkFor("192.0.2.9:2"));
  flood.Path({"", kID});
  flood.Say("wrong once more");
  std::string told;
  for (std::size_t i = 0; i < internal::kMaxHeldLines + 3; ++i) told += flood.Say("");
  EXPECT_EQ(told, "\033[33mYou typed too much while waiting: the rest was not kept.\n\033[0m\n" + std::string(kPrompt));
}

// Guesses sent at once meet the throttle one after another: while one is being
// checked, another on the same account or from the same address is told to
// wait, as after a failure, and is not checked.
TEST_F(FrontendTest, OneCheckInFlightPerAccountAndPerAddress) {
  config::Login.Hash = config::PasswordHash::argon2id;
  create()->Fe().Close();
  config::Login.Throttle = true;
  internal::throttleNow = &fakeClock;
  const std::string waitAgain = waitNote(1) + "\n" + kAccountPrompt + "\n" + std::string(kPrompt);
  Executor ex;
  Session first(ex.LinkFor("192.0.2.1:1"));
  EXPECT_EQ(first.Path({"", kID, "guess one"}), "");  // being checked
  Session sameAccount(ex.LinkFor("192.0.2.2:1"));
  EXPECT_EQ(sameAccount.Path({"", kID, kPassword}), waitAgain);  // even the right password waits
  Session sameAddress(ex.LinkFor("192.0.2.1:2"));
  EXPECT_EQ(sameAddress.Path({"", "another account", "guess two"}), waitAgain);
  EXPECT_EQ(internal::ChecksInFlight().Size(), 1u);

  ASSERT_TRUE(ex.RunOne());
  EXPECT_EQ(first.Take(), kIncorrect + "\n" + waitAgain);
  EXPECT_EQ(internal::ChecksInFlight().Size(), 0u);
  // Only the one guess was checked; the rest count for nothing, and once the
  // delay it set is over the next is checked.
  const auto lines = log_.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("Password invalid for: "); }),
            1);
  fakeNow += std::chrono::seconds(1);
  EXPECT_EQ(sameAccount.Path({kID, kPassword}), "");
  ASSERT_TRUE(ex.RunOne());
  EXPECT_EQ(sameAccount.Take(), then("\033[32mWelcome back Bob!\033[0m", kMenu));

  // A check whose front end closes meanwhile gives its hold back all the same.
  Session gone(ex.LinkFor("198.51.100.1:1"));
  gone.Path({"", kID, "guess"});
  EXPECT_EQ(internal::ChecksInFlight().Size(), 1u);
  gone.Fe().Close();
  ASSERT_TRUE(ex.RunOne());
  EXPECT_EQ(internal::ChecksInFlight().Size(), 0u);
}

// An account ID with no account is refused after a check of the configured
// kind, as a wrong password is: with Argon2id on the hashing pool, not at once.
TEST_F(FrontendTest, UnknownAccountsAreCheckedAgainstNoOnesHash) {
  EXPECT_TRUE(internal::NoOnesArgon2id().starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  EXPECT_EQ(&internal::NoOnesArgon2id(), &internal::NoOnesArgon2id());
  config::Login.Hash = config::PasswordHash::argon2id;
  Executor ex;
  Session s(ex.LinkFor("192.0.2.1:1"));
  EXPECT_EQ(s.Path({"", "nobody has this account", kPassword}), "");
  ASSERT_TRUE(ex.RunOne());
  EXPECT_EQ(s.Take(), then(kIncorrect, kAccountPrompt));
  config::Login.Hash = config::PasswordHash::sha512;
  EXPECT_EQ(s.Path({"nobody has this account", kPassword}), then(kIncorrect, kAccountPrompt));
}

// New hashes are Argon2id with the setting; the SHA-512 fields are then absent.
TEST_F(FrontendTest, Argon2idAccountsStoreOnlyTheArgon2idHash) {
  // These sessions have no executor to come back to, so the hashing is finished before Parse
  // returns and the answers can be compared directly.
  config::Login.Hash = config::PasswordHash::argon2id;
  create()->Fe().Close();
  const recordjar::Jar jar = readAccount(accountFile());
  ASSERT_EQ(jar.size(), 2u);
  // The prefix pins the cost of the hash: 19456 KiB of memory, two passes and one lane. A change
  // to these parameters has to be made here too.
  EXPECT_TRUE(jar[0].at("HASH").starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << jar[0].at("HASH");
  // The encoded Argon2id string carries its own salt, so a separate SALT field has no use.
  EXPECT_FALSE(jar[0].contains("PASSWORD"));
  EXPECT_FALSE(jar[0].contains("SALT"));
  EXPECT_EQ(jar[0].at("ACCOUNT"), kHash);
  EXPECT_EQ(jar[1].at("NAME"), "Bob");

  Session s;
  EXPECT_EQ(s.Path({"", kID, "not the password"}), then(kIncorrect, kAccountPrompt));
  EXPECT_EQ(s.Path({kID, kPassword}), then("\033[32mWelcome back Bob!\033[0m", kMenu));
}

// An old SHA-512 account logs in at once and is rehashed behind the player's
// back; the rehashed file logs in whatever the setting.
TEST_F(FrontendTest, OldAccountsAreRehashedAtLoginAndReadEitherWay) {
  create()->Fe().Close();
  const recordjar::Jar before = readAccount(accountFile());
  config::Login.Hash = config::PasswordHash::argon2id;
  {
    // The welcome comes at once, while the rehash goes on in the background. The session stays
    // open until the log reports it.
    Session s;
    EXPECT_EQ(s.Path({"", kID, kPassword}), then("\033[32mWelcome back Bob!\033[0m", kMenu));
    // The deadline keeps a rehash that never reports from hanging the test; the checks on the file
    // below then fail instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!logged(log_, "Account rehashed with argon2id: " + accountFile().string()) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    s.Fe().Close();
  }
  recordjar::Jar after = readAccount(accountFile());
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(after[0].at("HASH").starts_with("$argon2id$"));
  EXPECT_FALSE(after[0].contains("PASSWORD"));
  EXPECT_FALSE(after[0].contains("SALT"));
  // The rehash swaps the password fields and must carry over the creation time and the player
  // record unchanged.
  EXPECT_EQ(after[0].at("CREATED"), before[0].at("CREATED"));
  EXPECT_EQ(after[1], before[1]);
  EXPECT_FALSE(anyTemporary());

  // The setting chooses the hash for new accounts. How a stored password is checked depends on the
  // fields in the file, so this one still logs in with its HASH field.
  config::Login.Hash = config::PasswordHash::sha512;
  Session s;
  EXPECT_EQ(s.Path({"", kID, kPassword}), then("\033[32mWelcome back Bob!\033[0m", kMenu));
}

// With a connection to come back to, Argon2id work runs off the caller's thread:
// the answer arrives through the connection's executor, input in between is
// thrown away with one word of why, and a front end that closed or went away
// meanwhile is left alone.
TEST_F(FrontendTest, Argon2idWorkFinishesOnTheConnection) {
  config::Login.Hash = config::PasswordHash::argon2id;
  Executor ex;
  {
    Session s(ex.LinkFor("192.0.2.1:1"));
    s.Path({"", "", kID, kPassword});
    EXPECT_EQ(s.Say(kPassword), "");  // the confirmation: hashing
    EXPECT_EQ(s.Say("Bob"), "\033[33mPlease wait, your password is being checked.\n\033[0m\n" + std::string(kPrompt));
    EXPECT_EQ(s.LastLine(), std::vector<char>(4, 0));
    EXPECT_EQ(s.Say("Bob"), "");
    ASSERT_TRUE(ex.RunOne());
    EXPECT_EQ(s.Take(), plain(kNamePrompt));
    EXPECT_EQ(s.Path({"Bob", "m"}), then("\033[32mWelcome Bob!\033[0m", kMenu));
    s.Fe().Close();
  }
  EXPECT_TRUE(readAccount(accountFile())[0].contains("HASH"));
  {
    Session s(ex.LinkFor("192.0.2.1:2"));
    EXPECT_EQ(s.Path({"", kID, kPassword}), "");
    ASSERT_TRUE(ex.RunOne());
    EXPECT_EQ(s.Take(), then("\033[32mWelcome back Bob!\033[0m", kMenu));
  }
  {
    SCOPED_TRACE("closed while the hash runs");
    Session s(ex.LinkFor("192.0.2.1:3"));
    s.Path({"", kID, kPassword});
    s.Fe().Close();
    ASSERT_TRUE(ex.RunOne());
    EXPECT_EQ(s.Take(), "");
    locks::MutexLock lock(internal::InUse().mu);
    EXPECT_FALSE(internal::InUse().inuse.contains(kHash));
  }
  {
    SCOPED_TRACE("gone while the hash runs");
    auto s = std::make_unique<Session>(ex.LinkFor("192.0.2.1:4"));
    s->Path({"", kID, kPassword});
    s.reset();
    ASSERT_TRUE(ex.RunOne());
  }
  Session s;
  EXPECT_EQ(s.Path({"", kID, kPassword}), then("\033[32mWelcome back Bob!\033[0m", kMenu));
}

const std::string kNameTaken = "\033[31mThe name 'bOB' is already taken, please choose another.\n\033[0m";

// One name, one character: at the name question, without regard to case, across
// accounts, and for the names the game's own texts use.
TEST_F(FrontendTest, CharacterNamesAreUnique) {
  create()->Fe().Close();
  Session s;
  s.Path({"", "", "another account", "another password", "another password"});
  EXPECT_EQ(s.Say("bOB"), then(kNameTaken, kNamePrompt));
  for (const std::string reserved : {"You", "someone", "SOMETHING", "Somewhere", "nowhere"}) {
    SCOPED_TRACE(reserved);
    EXPECT_EQ(s.Say(reserved),
              then("\033[31mThe name '" + reserved + "' cannot be used, please choose another.\n\033[0m", kNamePrompt));
  }
  // A name chosen but never stored is free again once its creator gives up.
  EXPECT_EQ(s.Say("Carol"), plain(genderPrompt("Carol")));
  Session other;
  other.Path({"", "", "third account", "third password", "third password"});
  EXPECT_EQ(other.Say("carol"),
            then("\033[31mThe name 'carol' is already taken, please choose another.\n\033[0m", kNamePrompt));
  s.Fe().Close();
  EXPECT_EQ(other.Say("carol"), plain(genderPrompt("carol")));
}

TEST_F(FrontendTest, OneOfManyChoosingANameAtOnceGetsIt) {
  constexpr int kThreads = 50;
  std::vector<std::unique_ptr<Session>> sessions;
  for (int i = 0; i < kThreads; ++i) {
    sessions.push_back(std::make_unique<Session>());
    sessions.back()->Path({"", "", kID + std::to_string(i), kPassword, kPassword});
  }
  std::vector<std::string> answers(kThreads);
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[i] = sessions[i]->Say(i % 2 == 0 ? "Tamsin" : "TAMSIN");
    });
  }
  for (auto& t : threads) t.join();
  int won = 0;
  for (const auto& a : answers) won += a.find("to be male or female?") != std::string::npos;
  EXPECT_EQ(won, 1);
}

// The index outlives the process through the account files; accounts made
// before names were unique keep logging in, even two of one name.
TEST_F(FrontendTest, NamesInUseAreReadFromTheAccountsAtStartUp) {
  create("first account", "first password", "Ann")->Fe().Close();
  const auto write = [this](const std::string& id, const std::string& name) {
    const std::string salt = "saltsaltsalt";
    const std::string pw = internal::EncodeBase64URL(internal::HashPassword(salt, kPassword));
    std::ofstream(accountFile(internal::HashAccount(id)))
        << "Account: " << internal::HashAccount(id) << "\nPassword: " << pw << "\nSalt: " << salt
        << "\n%%\nName: " << name << "\nAlias: " << name << "\n\nAn old one.\n%%\n";
  };
  write("old account one", "Twin");
  write("old account two", "twin");
  std::ofstream(players() / "0123.state.zam") << "Name: Ghost\n%%\nName: Ghost\n%%\n";
  std::ofstream(players() / "broken.zam") << "%%\n";
  frontend::Init();  // as at start-up
  for (const std::string id : {"old account one", "old account two"}) {
    Session s;
    s.Path({"", id});
    EXPECT_TRUE(s.Say(kPassword).starts_with("\033[32mWelcome back ")) << id;
    s.Fe().Close();
  }
  Session s;
  s.Path({"", "", "new account", kPassword, kPassword});
  EXPECT_EQ(s.Say("ann"),
            then("\033[31mThe name 'ann' is already taken, please choose another.\n\033[0m", kNamePrompt));
  EXPECT_EQ(s.Say("TWIN"),
            then("\033[31mThe name 'TWIN' is already taken, please choose another.\n\033[0m", kNamePrompt));
  EXPECT_EQ(s.Say("Ghost"), plain(genderPrompt("Ghost")));
}

// A line handed to the hashing pool is answered when the hash is back, and so is
// its hiding: one "show" then, none before.
TEST_F(FrontendTest, OffloadedHiddenLinesAreShownOnce) {
  config::Login.Hash = config::PasswordHash::argon2id;
  Executor ex;
  Session s(ex.LinkFor("192.0.2.1:1"));
  s.Path({"", "", kID, kPassword});
  auto out = s.Out();
  out->TakeEvents();
  s.Say(kPassword);
  EXPECT_EQ(out->TakeEvents(), std::vector<std::string>{});
  ASSERT_TRUE(ex.RunOne());
  EXPECT_EQ(out->TakeEvents(), (std::vector<std::string>{"show", "write"}));
}

}  // namespace
}  // namespace frontend
