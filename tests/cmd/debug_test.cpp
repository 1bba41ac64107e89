/*
 * Exercises the #DEBUG and #DUMP commands by typing lines as a player and comparing the exact
 * coloured text received, the success flag, the captured log and the files left behind. The
 * fixture builds a two-room world inside a fresh temporary working directory, because the commands
 * write their profiles under relative names there. Most tests go through run, which drives one
 * command until it has its locks and then drains the player's output. Profilers and the block
 * recorder are state of the whole process, so a test that starts one also stops it. Where
 * profilers are not available, the tests check the refusal or the fallback instead.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "cmd/command.hpp"
#include "config/debug.hpp"
#include "config/server.hpp"
#include "logging/log.hpp"
#include "platform/block_profile.hpp"
#include "platform/profilers.hpp"
#include "support/config.hpp"
#include "support/world.hpp"

namespace cmdtest {
namespace {

using support::Player;
using support::Prompted;

using enum has::Direction;

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Sanitizer builds have no profilers.
const bool kProfilers = platform::CpuProfilerAvailable().ok;

// The colour helpers give a complete message: the ANSI colour code, the text and one newline. They
// add no prompt, so single lines can be chained before Prompted wraps the whole.
std::string red(std::string_view s) { return "\033[31m" + std::string(s) + "\n"; }
std::string yellow(std::string_view s) { return "\033[33m" + std::string(s) + "\n"; }
std::string green(std::string_view s) { return "\033[32m" + std::string(s) + "\n"; }
// A plain message as the actor gets it: the delivery starts with a reset.
std::string plain(std::string_view s) { return "\033[0m" + std::string(s) + "\n"; }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The separator goes in front of each line once there is text, so {"a", "b"} gives "a\nb" with no
// newline at the end; plain then adds the final one.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

// Matches a whole line anywhere in the log, for tests where other lines may stand beside it. Tests
// that allow no other line compare log.Lines() directly.
bool logged(const logging::Capture& log, std::string_view line) {
  const auto lines = log.Lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The hexadecimal digits of the identity of the thing uid in a dump.
std::string identityOn(const std::vector<std::string>& dump, std::string_view uid) {
  // The comma after the uid keeps a uid from matching a longer one that begins with it. In a line
  // such as "   0xab12 *attr.Thing X," at is 3 and end is 9, so four characters from position 5
  // are returned: "ab12". With no matching line the result is empty, which callers can assert on.
  for (const auto& line : dump) {
    const auto at = line.find("0x");
    if (at == std::string::npos || line.find("*attr.Thing " + std::string(uid) + ",") == std::string::npos) continue;
    const auto end = line.find(' ', at);
    return line.substr(at + 2, end - at - 2);
  }
  return {};
}

// An attribute whose dump fails, as a fault in one would.
class Broken : public has::Attribute {
 public:
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view) const override { return nullptr; }
  std::shared_ptr<has::Attribute> Copy() const override { return std::make_shared<Broken>(); }
  // The exception text matters: DumpOfWhatCannotBeDumped expects it word for word in the message
  // to the player.
  std::vector<std::string> Dump() const override { throw std::runtime_error("the broken attribute"); }
  bool Found() const override { return true; }
  void Free() override { parent_.reset(); }
  std::shared_ptr<has::Thing> Parent() const override { return parent_.lock(); }
  void SetParent(const std::shared_ptr<has::Thing>& t) override { parent_ = t; }

 private:
  // Weak, so the attribute does not keep its thing alive; Parent gives null once the thing is
  // gone. A copy starts without a parent.
  std::weak_ptr<has::Thing> parent_;
};

// Every test runs in a working directory of its own, where the debug files
// appear, with both switches on unless it turns them off.
class Debugging : public support::WorldTest {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the path is kept in a writable string
    // and read back only after the call.
    std::string dir = (fs::temp_directory_path() / "hearth-debug-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    before_ = fs::current_path();
    // Must come before any command runs, since both the commands and the tests name the debug
    // files relative to the working directory.
    fs::current_path(dir_);
    config::Debug.AllowDebug = true;
    config::Debug.AllowDump = true;
    lab_ = Room("the laboratory", "A cluttered laboratory.");
    lab_->Add({attr::NewAlias({"LAB"})});
    hall_ = Room("the hall", "A bare hall.");
    Link(lab_, kNorth, hall_);
    ann_ = NewPlayer("Ann", lab_);
    flask_ = Put(lab_, Item("a flask", {"FLASK"}));
  }

  void TearDown() override {
    // Step out of the temporary directory before deleting it, so that the process is not left in a
    // directory that no longer exists.
    fs::current_path(before_);
    fs::remove_all(dir_);
  }

  // Runs line for Ann; what she received, and whether the command did its work.
  std::pair<std::string, bool> run(std::string_view line) {
    cmd::State s(ann_.thing, line);
    // A pass that returns false has not finished the command; it may have found that it needs
    // another lock. The output and s.ok are read only once Sync returns true.
    while (!s.Sync()) {
    }
    std::string out;
    for (const auto& w : ann_.out->Take()) out += w;
    return {out, s.ok};
  }
  std::string say(std::string_view line) { return run(line).first; }

  // SetUp and several tests change the global configuration and TearDown does not put it back;
  // that is left to this member, which is built before SetUp and destroyed after TearDown.
  const support::ScopedConfig restore_;
  fs::path dir_, before_;
  std::shared_ptr<has::Thing> lab_, hall_, flask_;
  Player ann_;
};

TEST_F(Debugging, RefusedWhenTheSwitchesAreOff) {
  config::Debug.AllowDebug = false;
  config::Debug.AllowDump = false;
  const std::string debugRefusal =
      red("#DEBUG command is not available. Server not running with configuration option Debug.AllowDebug=true");
  const std::string dumpRefusal =
      red("#DUMP command is not available. Server not running with configuration option Debug.AllowDump=true");
  struct Case {
    std::string_view line;
    const std::string& want;
  };
  // The switch is checked ahead of the arguments: panic does not throw, an unknown sub-command is
  // not reported as unknown, and a missing alias is not asked for.
  const Case cases[] = {
      {"#debug", debugRefusal},
      {"#DEBUG MEMPROF ON", debugRefusal},
      {"#debug panic", debugRefusal},
      {"#debug heapdump", debugRefusal},
      {"#debug nonsense", debugRefusal},
      {"#dump flask", dumpRefusal},
      {"#dump", dumpRefusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto [out, ok] = run(c.line);
    EXPECT_EQ(out, Prompted(c.want));
    EXPECT_FALSE(ok);
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Debugging, StatusOfEveryProfile) {
  const auto [out, ok] = run("#debug");
  EXPECT_EQ(out, Prompted(yellow("Memory profile is stopped.") + yellow("CPU profile is stopped.") +
                          yellow("Block profile is stopped.")));
  EXPECT_TRUE(ok);
  // Naming one profile limits the status to that one; the bare command lists all three in a fixed
  // order.
  EXPECT_EQ(say("#DEBUG cpuprof"), Prompted(yellow("CPU profile is stopped.")));
}

TEST_F(Debugging, MemoryProfileOnAndOff) {
  logging::Capture log;
  if (!kProfilers) {
    EXPECT_EQ(say("#DEBUG MEMPROF ON"), Prompted(yellow("Memory profile not started, see log for details.")));
    EXPECT_EQ(log.Lines(), Words{"#DEBUG cannot start Memory profile: this build has no heap profiler (no tcmalloc)"});
    // A failed start must leave the profile stopped, not half running.
    EXPECT_EQ(say("#DEBUG MEMPROF"), Prompted(yellow("Memory profile is stopped.")));
    EXPECT_TRUE(fs::is_empty(dir_));
    GTEST_SKIP() << "this build has no heap profiler";
  }
  EXPECT_EQ(say("#DEBUG MEMPROF ON"), Prompted(yellow("Memory profile started.")));
  EXPECT_EQ(say("#DEBUG MEMPROF"), Prompted(green("Memory profile is running.")));
  EXPECT_EQ(say("#DEBUG MEMPROF start"), Prompted(red("Memory profile already running.")));
  // The memory profile is written only when it is stopped, unlike the CPU profile, whose file
  // exists from the start.
  EXPECT_FALSE(fs::exists("memprof"));
  EXPECT_EQ(say("#DEBUG MEMPROF OFF"), Prompted(yellow("Memory profile stopped.")));
  EXPECT_EQ(say("#DEBUG MEMPROF end"), Prompted(red("Memory profile not running.")));
  EXPECT_TRUE(readFile("memprof").starts_with("heap profile:")) << readFile("memprof").substr(0, 200);
  EXPECT_TRUE(logged(log, "#DEBUG: Memory profile started"));
  EXPECT_TRUE(logged(log, "#DEBUG: Memory profile stopped"));
  // The profile is all the working directory gets.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(Debugging, CpuProfileOnAndOff) {
  EXPECT_EQ(say("#DEBUG CPUPROF sideways"), Prompted(red("CPU profile, invalid action: SIDEWAYS")));
  logging::Capture log;
  if (!kProfilers) {
    EXPECT_EQ(say("#DEBUG CPUPROF RUN"), Prompted(yellow("CPU profile not started, see log for details.")));
    EXPECT_EQ(log.Lines(), Words{"#DEBUG cannot start CPU profile: this build has no CPU profiler (no gperftools)"});
    EXPECT_TRUE(fs::is_empty(dir_));
    GTEST_SKIP() << "this build has no CPU profiler";
  }
  EXPECT_EQ(say("#DEBUG CPUPROF RUN"), Prompted(yellow("CPU profile started.")));
  // The profiler writes into the file while it runs.
  EXPECT_TRUE(fs::exists("cpuprof"));
  EXPECT_EQ(say("#DEBUG CPUPROF STOP"), Prompted(yellow("CPU profile stopped.")));
  EXPECT_GT(fs::file_size("cpuprof"), 0u);
  EXPECT_TRUE(logged(log, "#DEBUG: CPU profile started"));
  EXPECT_TRUE(logged(log, "#DEBUG: CPU profile stopped"));
}

TEST_F(Debugging, UnknownSubCommand) {
  const auto [out, ok] = run("#debug frobnicate now");
  EXPECT_EQ(out, Prompted(red("Unknown debug sub-command: FROBNICATE")));
  // An unknown sub-command still counts as handled, whereas a refusal by the switch leaves ok
  // false.
  EXPECT_TRUE(ok);
}

TEST_F(Debugging, PanicThrowsWithItsTextAndReleasesTheLocks) {
  logging::Capture log;
  try {
    cmd::Parse(ann_.thing, "#debug panic");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "#DEBUG: panic forced");
  }
  EXPECT_EQ(log.Lines(), Words{"#DEBUG: panic forced"});
  EXPECT_TRUE(ann_.out->Take().empty());
  // The lab's lock went with the exception: another command there runs.
  const auto bob = NewPlayer("Bob", lab_);
  // An empty line yields just a prompt, but it still needs the lab's lock, so this call could not
  // get through if the exception had left the lock held.
  cmd::Parse(bob.thing, "");
  EXPECT_EQ(bob.out->Take(), Words{Prompted("")});
}

TEST_F(Debugging, HeapDump) {
  logging::Capture log;
  const auto [out, ok] = run("#debug heapdump");
  EXPECT_EQ(out, Prompted(yellow("Heap dumped.")));
  EXPECT_TRUE(ok);
  EXPECT_EQ(log.Lines(), Words{"#DEBUG: heap dumped"});
  const std::string dump = readFile("heapdump");
  if (kProfilers) {
    // The allocator's sample, which says itself when sampling is off.
    EXPECT_NE(dump.find("heap profile:"), std::string::npos) << dump.substr(0, 300);
    EXPECT_NE(dump.find("MAPPED_LIBRARIES:"), std::string::npos);
  } else {
    // This is how the XML report of glibc's malloc_info begins, the form expected when there is no
    // profiling allocator.
    EXPECT_NE(dump.find("<malloc version="), std::string::npos) << dump.substr(0, 300);
  }
}

TEST_F(Debugging, HeapDumpWhileTheMemoryProfileRuns) {
  if (!kProfilers) GTEST_SKIP() << "this build has no heap profiler";
  say("#debug memprof on");
  say("#debug heapdump");
  // The heap profiler belongs to the process, so leaving it on would carry over into later tests.
  say("#debug memprof off");
  // Every live allocation since the profile started, not a sample.
  EXPECT_TRUE(readFile("heapdump").starts_with("heap profile:")) << readFile("heapdump").substr(0, 200);
  // This tag in the header marks output of the running heap profiler and tells it apart from the
  // allocator's sample.
  EXPECT_NE(readFile("heapdump").find("@ heapprofile"), std::string::npos);
}

TEST_F(Debugging, FilesThatCannotBeCreated) {
  logging::Capture log;
  // A directory with the file's name makes opening it for writing fail even for root, which
  // removing permissions would not.
  fs::create_directory("heapdump");
  EXPECT_EQ(say("#debug heapdump"), Prompted(red("Heap dump not written, see log for details.")));
  EXPECT_EQ(log.Lines(), Words{"#DEBUG cannot create heapdump: Is a directory"});

  log.Clear();
  fs::create_directory("blockprof");
  EXPECT_EQ(say("#debug blockprof on"), Prompted(yellow("Block profile started.")));
  // A stop that cannot write its file leaves the profile running, so the stop can be repeated once
  // the obstacle is gone, as happens below.
  EXPECT_EQ(say("#debug blockprof off"), Prompted(yellow("Error stopping Block profile, see log for details.")));
  EXPECT_EQ(say("#debug blockprof"), Prompted(green("Block profile is running.")));
  EXPECT_TRUE(logged(log, "#DEBUG cannot create blockprof: Is a directory"));
  fs::remove("blockprof");
  EXPECT_EQ(say("#debug blockprof off"), Prompted(yellow("Block profile stopped.")));
  EXPECT_TRUE(fs::is_regular_file("blockprof"));

  if (kProfilers) {
    fs::create_directory("memprof");
    // Starting succeeds despite the directory, because the file is first needed at the stop. The
    // CPU profile below needs its file at once and so fails on starting.
    say("#debug memprof on");
    EXPECT_EQ(say("#debug memprof off"), Prompted(yellow("Error stopping Memory profile, see log for details.")));
    EXPECT_EQ(say("#debug memprof"), Prompted(green("Memory profile is running.")));
    fs::remove("memprof");
    EXPECT_EQ(say("#debug memprof off"), Prompted(yellow("Memory profile stopped.")));

    fs::create_directory("cpuprof");
    EXPECT_EQ(say("#debug cpuprof on"), Prompted(yellow("CPU profile not started, see log for details.")));
    EXPECT_TRUE(logged(log, "#DEBUG cannot create cpuprof: Is a directory"));
  }
}

TEST_F(Debugging, FilesGetThePermissionsAskedFor) {
  // With a mask of 0 nothing is filtered out, so the 0660 expected below can only come from the
  // SetPermissions switch; a plain new file would show 0666.
  const mode_t mask = ::umask(0);
  config::Server.SetPermissions = true;
  std::vector<std::string> files{"blockprof", "heapdump"};
  if (kProfilers) files.insert(files.end(), {"memprof", "cpuprof"});
  say("#debug heapdump");
  // Without profilers the memprof and cpuprof commands merely fail, and those two names are absent
  // from files.
  for (const auto* p : {"blockprof", "memprof", "cpuprof"}) {
    say(std::string("#debug ") + p + " on");
    say(std::string("#debug ") + p + " off");
  }
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    EXPECT_EQ(fs::status(f).permissions(), fs::perms(0660));
  }
  // Without the switch the process's umask decides, as for any new file.
  config::Server.SetPermissions = false;
  // An existing file keeps its mode when it is written again, so it has to go before the umask can
  // show its effect.
  fs::remove("heapdump");
  say("#debug heapdump");
  EXPECT_EQ(fs::status("heapdump").permissions(), fs::perms(0666));
  ::umask(mask);
}

TEST_F(Debugging, BlockProfileRecordsWaitsForInventoryLocks) {
  EXPECT_EQ(say("#debug blockprof on"), Prompted(yellow("Block profile started.")));
  const auto bob = NewPlayer("Bob", lab_);
  const auto lab = attr::FindInventory(lab_);
  // Bob's command waits while the lab's lock is held here. Whether his thread
  // reached the lock before it was let go is up to the scheduler: try again
  // until a wait was recorded.
  bool waited = false;
  // Each round holds the lock for at least 20 ms, so 50 rounds without a recorded wait take about
  // a second before the test gives up.
  for (int round = 0; round < 50 && !waited; ++round) {
    std::atomic<bool> started{false};
    std::thread other;
    {
      // The inner block ends before the join: Bob's thread needs this lock to finish, so joining
      // while it is held would deadlock.
      const attr::LockSet held({lab});
      other = std::thread([&] {
        started = true;
        cmd::Parse(bob.thing, "");
      });
      while (!started) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    other.join();
    // Matched by lock ID, since only a wait for the lab's lock proves the point.
    for (const auto& w : platform::BlockRecordSoFar().locks) waited = waited || w.lockID == lab->LockID();
  }
  ASSERT_TRUE(waited);
  EXPECT_EQ(say("#debug blockprof off"), Prompted(yellow("Block profile stopped.")));
  const std::string profile = readFile("blockprof");
  EXPECT_TRUE(profile.starts_with("Waits for inventory locks over ")) << profile;
  // The newline before and the colon after pin the whole number, so that ID 1 is not found within
  // 12.
  EXPECT_NE(profile.find("\nLock ID " + std::to_string(lab->LockID()) + ": "), std::string::npos) << profile;
  // Off again: nothing more is recorded.
  EXPECT_TRUE(platform::BlockRecordSoFar().locks.empty());
  EXPECT_FALSE(platform::BlockRecording());
}

TEST_F(Debugging, DumpFindsThingsByAlias) {
  const auto vial = Put(ann_.thing, Item("a vial", {"VIAL"}));
  struct Case {
    std::string_view line;
    std::shared_ptr<has::Thing> thing;
  };
  const Case cases[] = {
      {"#dump flask", flask_},    // in the location
      {"#DUMP the vial", vial},   // carried
      {"#dump lab", lab_},        // the location by its alias
      {"#dump ann", ann_.thing},  // the actor, who is in the location
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto [out, ok] = run(c.line);
    // The expected dump is taken afresh after the command has run, so it also shows that dumping
    // left the thing unchanged.
    EXPECT_EQ(out, Prompted(plain(joined(c.thing->Dump()))));
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(run("#dump wand"), std::make_pair(Prompted(plain("There is nothing with alias 'WAND' to dump.")), false));
  EXPECT_EQ(run("#dump"), std::make_pair(Prompted(plain("What do you want to dump?")), false));
}

TEST_F(Debugging, DumpByIdentityFromAnEarlierDump) {
  const auto labDump = lab_->Dump();
  const std::string digits = identityOn(labDump, flask_->UID());
  ASSERT_FALSE(digits.empty()) << joined(labDump);
  // Typed in lower case; the tokenizer upper-cases it.
  const auto [out, ok] = run("#dump 0x" + digits);
  EXPECT_EQ(out, Prompted(plain(joined(flask_->Dump()))));
  EXPECT_TRUE(ok);
}

TEST_F(Debugging, DumpByIdentityTakesTheLockOfWhereTheThingIs) {
  const auto lamp = Put(hall_, Item("a lamp", {"LAMP"}));
  const std::string digits = identityOn(lamp->Dump(), lamp->UID());
  cmd::State s(ann_.thing, "#dump 0X" + digits);
  // Counts the final, successful pass too. The lamp is in the hall while Ann is in the lab, so the
  // first pass finds that the hall's lock is missing and the second, holding both, dumps the lamp.
  int passes = 1;
  while (!s.Sync()) ++passes;
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(s.locks.size(), 2u);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(ann_.out->Take(), Words{Prompted(plain(joined(lamp->Dump())))});
}

TEST_F(Debugging, DumpOfWhatCannotBeDumped) {
  flask_->Add({std::make_shared<Broken>()});
  struct Case {
    std::string_view line;
    std::string want;
  };
  // A failing attribute is reported with its own text. Every bad identity gets the same answer: an
  // address no thing has, no digits, digits that are not hexadecimal, and a 1 with 16 zeros, which
  // is 2^64 and one too large for 64 bits.
  const Case cases[] = {
      {"#dump flask", red("Cannot dump FLASK: the broken attribute")},
      {"#dump 0x1", red("Cannot dump 0X1: no thing has this identity")},
      {"#dump 0x", red("Cannot dump 0X: no thing has this identity")},
      {"#dump 0xnothex", red("Cannot dump 0XNOTHEX: no thing has this identity")},
      {"#dump 0x10000000000000000", red("Cannot dump 0X10000000000000000: no thing has this identity")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto [out, ok] = run(c.line);
    EXPECT_EQ(out, Prompted(c.want));
    EXPECT_FALSE(ok);
  }
  // An alias that merely looks like an identity is still read as one.
  Put(lab_, Item("a sign", {"0X1"}));
  EXPECT_EQ(say("#dump 0x1"), Prompted(red("Cannot dump 0X1: no thing has this identity")));
}

}  // namespace
}  // namespace cmdtest
