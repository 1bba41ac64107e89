#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"
#include "inflate.hpp"
#include "texts.hpp"

// MCCP2 as a MUD client meets it: offered, started on its word, read with a
// real zlib inflater, and ended whole however the connection ends.
namespace e2e {
namespace {

using namespace std::string_literals;

const std::string kOffers = "\xff\xfb\x19\xff\xfb\xc9\xff\xfb\x46\xff\xfb\x2a\xff\xfb\x56\xff\xfd\x18\xff\xfd\x1f";
const std::string kDoCompress = "\xff\xfd\x56";
const std::string kDontCompress = "\xff\xfe\x56";
const std::string kWontCompress = "\xff\xfc\x56";
const std::string kPromptGA = std::string(kPrompt) + "\xff\xf9";

class MCCPE2E : public ::testing::Test {
 protected:
  explicit MCCPE2E(std::string_view settings = "Telnet.Negotiate: true\nTelnet.Compress: true\n") : data_(settings) {
    data_.Write("zones/test.zam", kHallAndYard);
  }
  void SetUp() override {
    server_ = std::make_unique<Server>(std::vector<std::string>{data_.ConfigPath().string()});
    ASSERT_TRUE(server_->WaitForLine("Finished loading 1 zones."));
  }

  // Plays the recorded session: a new account into the world, a walk, a look
  // and out. The text the player saw, which ends with the goodbye.
  static std::string play(Client& c, CompressedReader& r) {
    std::string seen;
    for (const std::string& line : {""s, "the account of Zed"s, "zed's password"s, "zed's password"s, "Zed"s, "m"s,
                                    "1"s, "look"s, "north"s, "look"s, "south"s, "say hello there"s, "quit"s}) {
      c.Line(line);
      seen += r.ReadUntil(kPromptGA);
    }
    c.Line("0");
    return seen + r.ReadToClose();
  }

  DataDir data_;
  std::unique_ptr<Server> server_;
};

TEST_F(MCCPE2E, AgreedCompressionCarriesTheWholeSessionAndEndsWithIt) {
  Client c(server_->Port());
  EXPECT_EQ(c.ReadUntil(kPromptGA), kOffers + Delivered("\033[0m\n" + kAccountPrompt + "\n") + "\xff\xf9");
  c.Send(kDoCompress);
  CompressedReader r(c);
  const std::string seen = play(c, r);
  ASSERT_TRUE(r.Started());
  EXPECT_TRUE(r.Stream().Ended()) << "the stream was cut off";
  EXPECT_EQ(r.Stream().After(), "");
  EXPECT_NE(seen.find("Welcome Zed!"), std::string::npos) << seen;
  EXPECT_NE(seen.find("The great hall"), std::string::npos);
  EXPECT_NE(seen.find("Talking to yourself again?"), std::string::npos);
  EXPECT_TRUE(seen.ends_with(Wire(kBye) + Wire(kReset))) << seen;
  // Game text shrinks: the wire carried well under the text's size.
  EXPECT_LT(r.Stream().Compressed() * 2, r.Stream().Plain());
}

TEST_F(MCCPE2E, DontEndsTheStreamAndPlainTextFollows) {
  Client c(server_->Port());
  c.ReadUntil(kPromptGA);
  c.Send(kDoCompress);
  CompressedReader r(c);
  c.Line("");
  r.ReadUntil(kPromptGA);
  c.Send(kDontCompress);
  c.Line("");  // cancels the new account
  EXPECT_TRUE(r.ReadUntil(kPromptGA).starts_with(kWontCompress));
  EXPECT_TRUE(r.Stream().Ended());
  // Plain from here on: the raw bytes are the text.
  c.Line("");
  EXPECT_EQ(c.ReadUntil(kPromptGA), Delivered("\033[0m" + kExplain + "\n" + kNewAccountPrompt + "\n") + "\xff\xf9");
}

TEST_F(MCCPE2E, AServerThatStopsEndsTheStreamWithItsLastWords) {
  Client c(server_->Port());
  c.ReadUntil(kPromptGA);
  c.Send(kDoCompress);
  CompressedReader r(c);
  c.Line("");
  r.ReadUntil(kPromptGA);
  server_->Signal(SIGTERM);
  const std::string last = r.ReadToClose();
  EXPECT_NE(last.find("The server is shutting down."), std::string::npos) << last;
  EXPECT_TRUE(r.Stream().Ended());
}

// Without the setting MCCP2 is neither offered nor agreed to.
class MCCPOffE2E : public MCCPE2E {
 protected:
  MCCPOffE2E() : MCCPE2E("Telnet.Negotiate: true\n") {}
};

TEST_F(MCCPOffE2E, IsRefused) {
  Client c(server_->Port());
  EXPECT_EQ(c.ReadUntil(kPromptGA).find("\xff\xfb\x56"), std::string::npos);
  c.Send(kDoCompress);
  c.Line("");
  EXPECT_TRUE(c.ReadUntil(kPromptGA).starts_with(kWontCompress));
}

}  // namespace
}  // namespace e2e
