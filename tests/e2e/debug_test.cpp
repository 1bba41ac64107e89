#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "harness.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// One hall, with an alias of its own and no way out (EXIT makes it a location
// without links), and a statue in it.
constexpr std::string_view kZone = R"(Zone: Debugging Grounds
Ref: TEST
%%
Ref: HALL
Name: the great hall
Alias: HALL
Start:
Exit:
Inventory: STATUE

A long hall with a high roof.
%%
Ref: STATUE
Name: a marble statue
Alias: STATUE MARBLE

A statue of someone important.
%%
)";

const std::string kDebugRefusal =
    "\033[31m#DEBUG command is not available. Server not running with configuration option Debug.AllowDebug=true\n";
const std::string kDumpRefusal =
    "\033[31m#DUMP command is not available. Server not running with configuration option Debug.AllowDump=true\n";

std::string heard(const std::string& message) { return Delivered("\033[0m\n" + message + "\n"); }

// A server on the hall zone, with the given settings, working in a directory of
// its own, where the debug files go.
class DebugE2E : public ::testing::Test {
 protected:
  explicit DebugE2E(std::string_view settings) : data_(settings), server_({config()}, work_.Path()) {}

  void SetUp() override { ASSERT_TRUE(server_.WaitForLine("Loaded test.zam: Debugging Grounds (TEST)")); }

  // A new player in the hall, past the view on entering.
  std::unique_ptr<Client> enter(const std::string& name) {
    auto c = std::make_unique<Client>(server_.Port());
    c->ReadUntil(kPrompt);
    for (const std::string& line : {std::string(), "account of " + name, std::string("the password"),
                                    std::string("the password"), name, std::string("female"), std::string("1")}) {
      c->Line(line);
      c->ReadUntil(kPrompt);
    }
    return c;
  }

  static std::string ask(Client& c, std::string_view line) {
    c.Line(line);
    return c.ReadUntil(kPrompt);
  }

  std::string config() {
    data_.Write("zones/test.zam", kZone);
    return data_.ConfigPath().string();
  }

  TempDir work_;
  DataDir data_;
  Server server_;
};

class DumpE2E : public DebugE2E {
 protected:
  DumpE2E() : DebugE2E("Debug.AllowDump: true\n") {}
};

class PanicE2E : public DebugE2E {
 protected:
  PanicE2E() : DebugE2E("Debug.AllowDebug: true\nDebug.Panic: false\n") {}
};

class SwitchedOffE2E : public DebugE2E {
 protected:
  SwitchedOffE2E() : DebugE2E("") {}
};

// The identity of the thing uid in a dump as the peer got it.
std::string identityOf(const std::string& dump, std::string_view uid) {
  const auto at = dump.find(" *attr.Thing " + std::string(uid) + ",");
  if (at == std::string::npos) return {};
  const auto from = dump.rfind("0x", at);
  return dump.substr(from, at - from);
}

TEST_F(DumpE2E, DumpShowsTheDumpLinesAndFollowsIdentities) {
  auto ann = enter("Ann");
  const std::string statue = ask(*ann, "#dump statue");
  // A plain message: the reset, then the thing's line and one per attribute.
  EXPECT_TRUE(statue.starts_with("\033[0m  0x")) << statue;
  EXPECT_NE(statue.find(" *attr.Name \"a marble statue\"\r\n"), std::string::npos) << statue;
  EXPECT_NE(statue.find(" *attr.Alias 3 aliases: \"STATUE\", \"MARBLE\", \"#UID-"), std::string::npos) << statue;
  EXPECT_TRUE(statue.ends_with("the great hall\r\n\033[35m>")) << statue;

  const std::string hall = ask(*ann, "#DUMP hall");
  EXPECT_NE(hall.find(" *attr.Inventory Lock ID: "), std::string::npos) << hall;
  const auto uidAt = statue.find("*attr.Thing ") + 12;
  const std::string uid = statue.substr(uidAt, statue.find(',', uidAt) - uidAt);
  const std::string id = identityOf(hall, uid);
  ASSERT_FALSE(id.empty()) << hall;
  EXPECT_EQ(ask(*ann, "#dump " + id), statue);

  EXPECT_EQ(ask(*ann, "#dump wand"), Delivered("\033[0mThere is nothing with alias 'WAND' to dump.\n"));
  EXPECT_EQ(ask(*ann, "#dump 0x1"), Delivered("\033[31mCannot dump 0X1: no thing has this identity\n"));
  // #DEBUG has a switch of its own.
  EXPECT_EQ(ask(*ann, "#debug"), Delivered(kDebugRefusal));
}

TEST_F(PanicE2E, PanicEndsOnlyThatConnection) {
  auto ann = enter("Ann");
  auto bob = enter("Bob");
  ann->ReadUntil(kPrompt);  // Bob's arrival

  EXPECT_EQ(ask(*ann, "#debug"), Delivered("\033[33mMemory profile is stopped.\n\033[33mCPU profile is stopped.\n"
                                           "\033[33mBlock profile is stopped.\n"));
  EXPECT_EQ(ask(*ann, "#debug heapdump"), Delivered("\033[33mHeap dumped.\n"));
  EXPECT_TRUE(server_.WaitForLine("#DEBUG: heap dumped"));
  // The data directory could be written, so the server sets the permissions of its files.
  EXPECT_EQ(fs::status(work_.Path() / "heapdump").permissions(), fs::perms(0660));

  bob->Line("#debug panic");
  bob->ReadToClose();
  ASSERT_TRUE(server_.WaitForLine("#DEBUG: panic forced"));
  ASSERT_TRUE(server_.WaitForLine("CLIENT PANICKED: 127.0.0.1:"));
  EXPECT_TRUE(server_.WaitForLine("#DEBUG: panic forced: "));
  EXPECT_EQ(ann->ReadUntil(kPrompt),
            heard("\033[33mBob gives a strangled cry of 'Bye Bye', slowly fades away and is gone."));
  EXPECT_EQ(ask(*ann, "who"), Delivered("\033[33mYou are all alone in this world.\n"));
  // The server goes on taking players.
  auto cid = enter("Cid");
  EXPECT_EQ(ask(*cid, "who"), Delivered("\033[0mAnn\n\nThere is currently 1 other player.\n"));
}

TEST_F(SwitchedOffE2E, BothCommandsRefuse) {
  auto ann = enter("Ann");
  EXPECT_EQ(ask(*ann, "#DEBUG PANIC"), Delivered(kDebugRefusal));
  EXPECT_EQ(ask(*ann, "#debug memprof on"), Delivered(kDebugRefusal));
  EXPECT_EQ(ask(*ann, "#dump statue"), Delivered(kDumpRefusal));
  EXPECT_TRUE(fs::is_empty(work_.Path()));
}

}  // namespace
}  // namespace e2e
