#include <gtest/gtest.h>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "cmd/command.hpp"
#include "cmd/internal/version.hpp"
#include "config/inventory.hpp"
#include "players/players.hpp"
#include "support/config.hpp"
#include "support/world.hpp"
#include "text/fold.hpp"

namespace cmdtest {
namespace {

using support::Heard;
using support::Player;
using support::Prompted;

using enum has::Direction;

using Words = std::vector<std::string>;

// Runs a command to the end and counts its passes.
int passes(const std::shared_ptr<has::Thing>& actor, std::string_view line) {
  cmd::State s(actor, line);
  int n = 1;
  while (!s.Sync()) ++n;
  return n;
}

class Talking : public support::WorldTest {
 protected:
  // A row of rooms west to east: far - near - here - near2 - far2, and a
  // shortcut north from here to a nook that is also reached from near.
  void SetUp() override {
    far_ = Room("the far room");
    near_ = Room("the near room");
    here_ = Room("the room here");
    near2_ = Room("the other near room");
    far2_ = Room("the other far room");
    nook_ = Room("the nook");
    Link(here_, kWest, near_);
    Link(near_, kWest, far_);
    Link(here_, kEast, near2_);
    Link(near2_, kEast, far2_);
    Link(here_, kNorth, nook_);
    Link(near_, kNorth, nook_);
    bob_ = NewPlayer("Bob", here_);
  }

  std::shared_ptr<has::Thing> far_, near_, here_, near2_, far2_, nook_;
  Player bob_;
};

TEST_F(Talking, SayRefusals) {
  NewPlayer("Nia", near_);
  struct Case {
    std::string_view line;
    std::string want;
  };
  const Case cases[] = {
      {"say", "\033[33mWhat did you want to say?\n"},
      {"say the a of", "\033[33mWhat did you want to say?\n"},
      {"say \x1b\x07", "\033[33mWhat did you want to say?\n"},
      // A neighbour hears talking, but only someone here makes it talking to someone.
      {"say hello", "\033[33mTalking to yourself again?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cmd::Parse(bob_.thing, c.line);
    EXPECT_EQ(bob_.out->Take(), Words{Prompted(c.want)});
  }
}

TEST_F(Talking, SayCarriesOneMove) {
  const auto ann = NewPlayer("Ann", here_);
  const auto nia = NewPlayer("Nia", near_);
  const auto noa = NewPlayer("Noa", nook_);
  const auto fay = NewPlayer("Fay", far_);
  EXPECT_EQ(passes(bob_.thing, "Say Hello THE  wide World"), 2);
  EXPECT_EQ(bob_.out->Take(), Words{Prompted("\033[32mYou say: Hello THE wide World\n")});
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mBob says: Hello THE wide World\n")});
  EXPECT_EQ(nia.out->Take(), Words{Heard("\033[33mYou hear talking nearby.\n")});
  EXPECT_EQ(noa.out->Take(), Words{Heard("\033[33mYou hear talking nearby.\n")});
  EXPECT_TRUE(fay.out->Writes().empty());

  cmd::Parse(bob_.thing, "\" hi");
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mBob says: hi\n")});
}

// What is said cannot drive another player's terminal.
TEST_F(Talking, SayDropsControlCharacters) {
  const auto ann = NewPlayer("Ann", here_);
  cmd::Parse(bob_.thing,
             "say \x1b[2Jgone\x7f \x01\x02 caf\xc3\xa9\xc2\x9b"
             "1m \x9b"
             "2J ok");
  EXPECT_EQ(bob_.out->Take(), Words{Prompted("\033[32mYou say: [2Jgone café1m 2J ok\n")});
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mBob says: [2Jgone café1m 2J ok\n")});
}

// A direction override would turn the rest of the listener's line around; the
// joiners of emoji and of scripts that need them are kept, and a line
// separator is a space between words, as any white space is.
TEST_F(Talking, SayDropsCharactersThatRearrangeTheLine) {
  const auto ann = NewPlayer("Ann", here_);
  cmd::Parse(bob_.thing,
             "say \u202Eevil\u202C \u2066x\u2069 a\u2028b\u2029c \u206Ad \uFFF9e\uFFFAf\uFFFB"
             " \U0001F469\u200D\U0001F4BB \u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \u200Fok");
  const std::string kept =
      "evil x a b c d ef \U0001F469\u200D\U0001F4BB \u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \u200Fok";
  EXPECT_EQ(bob_.out->Take(), Words{Prompted("\033[32mYou say: " + kept + "\n")});
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mBob says: " + kept + "\n")});
  // Nothing but such characters is nothing said.
  cmd::Parse(bob_.thing, "say \u202E\u2067");
  EXPECT_EQ(bob_.out->Take(), Words{Prompted("\033[33mWhat did you want to say?\n")});
}

// Bytes that are not UTF-8 never reach a listener: a 255 among them would be a
// telnet command to the listener's client.
TEST_F(Talking, SayKeepsOnlyValidUtf8) {
  const auto ann = NewPlayer("Ann", here_);
  cmd::Parse(bob_.thing,
             "say a\xff\xfb\x56"
             "b c\xff\xfa\x56\xff\xf0"
             "d \xe2\x82 \xf0\x9f\x94\xa5");
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mBob says: aVb cVd \xf0\x9f\x94\xa5\n")});
}

// Everyone who hears a SAY, the speaker too, gets it in the chat window of a
// client that takes Comm; those who only hear talking nearby do not.
TEST_F(Talking, SayReachesChatWindows) {
  const auto ann = NewPlayer("Ann", here_);
  const auto eve = NewPlayer("Eve", here_);
  const auto nia = NewPlayer("Nia", near_);
  for (const auto& out : {bob_.out, ann.out, nia.out}) out->Accept(has::kCommPackage);
  cmd::Parse(bob_.thing, "say \"Hi\", there");
  const Words chat{R"(Comm.Channel.Text {"channel":"say","talker":"Bob","text":"\"Hi\", there"})"};
  EXPECT_EQ(ann.out->TakeData(), chat);
  EXPECT_EQ(bob_.out->TakeData(), chat);
  EXPECT_TRUE(eve.out->TakeData().empty());
  EXPECT_TRUE(nia.out->TakeData().empty());

  // A crowd hears nothing, so its chat windows show nothing either.
  const auto saved = config::Inventory.CrowdSize;
  config::Inventory.CrowdSize = 1;
  cmd::Parse(bob_.thing, "say hush");
  EXPECT_TRUE(ann.out->TakeData().empty());
  EXPECT_EQ(bob_.out->TakeData().size(), 1u);
  config::Inventory.CrowdSize = saved;
}

TEST_F(Talking, SayInACrowd) {
  const support::ScopedConfig restore;
  config::Inventory.CrowdSize = 1;
  const auto ann = NewPlayer("Ann", here_);
  const auto nia = NewPlayer("Nia", near_);
  cmd::Parse(bob_.thing, "say hi");
  EXPECT_EQ(bob_.out->Take(), Words{Prompted("\033[32mYou say: hi\n")});
  EXPECT_TRUE(ann.out->Writes().empty());
  EXPECT_EQ(nia.out->Take(), Words{Heard("\033[33mYou hear talking nearby.\n")});
}

// The nook is one move away and also two (through the near room): it hears
// the loud sneeze only.
TEST_F(Talking, SneezeCarriesTwoMoves) {
  const auto ann = NewPlayer("Ann", here_);
  const auto nia = NewPlayer("Nia", near_);
  const auto noa = NewPlayer("Noa", nook_);
  const auto fay = NewPlayer("Fay", far_);
  const auto fy2 = NewPlayer("Fy2", far2_);
  EXPECT_EQ(passes(bob_.thing, "sneeze"), 3);
  EXPECT_EQ(bob_.out->Take(), Words{Prompted("\033[32mYou sneeze. Aaahhhccchhhooo!\n")});
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mYou see Bob sneeze.\n")});
  EXPECT_EQ(nia.out->Take(), Words{Heard("\033[33mYou hear a loud sneeze.\n")});
  EXPECT_EQ(noa.out->Take(), Words{Heard("\033[33mYou hear a loud sneeze.\n")});
  EXPECT_EQ(fay.out->Take(), Words{Heard("\033[33mYou hear a sneeze.\n")});
  EXPECT_EQ(fy2.out->Take(), Words{Heard("\033[33mYou hear a sneeze.\n")});
}

TEST_F(Talking, Who) {
  cmd::Parse(bob_.thing, "who");
  EXPECT_EQ(bob_.out->Take(), Words{Prompted("\033[33mYou are all alone in this world.\n")});
  const auto ann = NewPlayer("Ann", here_);
  cmd::Parse(bob_.thing, "who");
  EXPECT_EQ(bob_.out->Take(), Words{Prompted("\033[0mAnn\n\nThere is currently 1 other player.\n")});
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mYou see Bob concentrate for a moment.\n")});
  NewPlayer("Cid", far_);
  NewPlayer("Dee", nook_);
  cmd::Parse(bob_.thing, "WHO");
  EXPECT_EQ(bob_.out->Take(), Words{Prompted("\033[0mAnn\nCid\nDee\n\nThere are currently 3 other players.\n")});
}

TEST_F(Talking, QuitLeavesTheWorldWithoutAPrompt) {
  const auto ann = NewPlayer("Ann", here_);
  const auto pebble = Put(bob_.thing, Item("a pebble", {"PEBBLE"}));
  EXPECT_EQ(cmd::Parse(bob_.thing, "quit"), "QUIT");
  // Whatever is carried is dropped first, seen by everyone as a drop.
  EXPECT_EQ(bob_.out->Take(), Words{"\033[32mYou drop a pebble.\n\033[32mYou leave this world behind.\n"});
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mBob drops a pebble.\n\033[33mBob gives a strangled cry of "
                                         "'Bye Bye', slowly fades away and is gone.\n")});
  EXPECT_FALSE(Holds(here_, bob_.thing));
  EXPECT_TRUE(attr::FindInventory(here_)->Disabled().empty());
  EXPECT_FALSE(players::Find(bob_.thing));
  EXPECT_TRUE(Holds(here_, pebble));
  cmd::Parse(ann.thing, "who");
  EXPECT_EQ(ann.out->Take(), Words{Prompted("\033[33mYou are all alone in this world.\n")});
}

// The verbs a player may type, sorted, read down the columns of the screen;
// no "#" or "$" verb and not the empty one. "_" stands for the visible space
// that keeps the columns through folding.
TEST_F(Talking, CommandsReadsDownTheColumns) {
  const std::string_view rows[] = {
      "\"__________E__________INVENTORY__NORTH______QUIT_______SOUTH______UP_________",
      "CLOSE______EAST_______JUNK_______NORTHEAST__READ_______SOUTHEAST__VERSION____",
      "COMMANDS___EXAM_______L__________NORTHWEST__S__________SOUTHWEST__W__________",
      "D__________EXAMINE____LOOK_______NW_________SAY________SW_________WEST_______",
      "DOWN_______GET________N__________OPEN_______SE_________TAKE_______WHO________",
      "DROP_______INV________NE_________PUT________SNEEZE_____U__________",
  };
  std::string want = "\033[0m";
  for (const auto row : rows) {
    for (const char c : row) {
      if (c == '_') {
        want += text::kVisibleSpace;
      } else {
        want += c;
      }
    }
    want += "\n";
  }

  cmd::Parse(bob_.thing, "commands");
  const auto writes = bob_.out->Take();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], Prompted(want));
  // Folded, the markers are blanks and the rows fit the screen.
  EXPECT_EQ(text::Fold(writes[0], 80).substr(0, 24), "\033[0m\"          E        ");
}

TEST_F(Talking, Version) {
  cmd::Parse(bob_.thing, "version");
  EXPECT_EQ(bob_.out->Take(),
            Words{Prompted(std::string("\033[33mVersion ") + cmd::internal::VersionOrUnknown(HEARTH_EXPECTED_VERSION) +
                           ", built with " + HEARTH_EXPECTED_COMPILER + " version " + HEARTH_EXPECTED_COMPILER_VERSION +
                           "\n")});
  EXPECT_EQ(cmd::internal::VersionOrUnknown(""), "unknown");
  EXPECT_EQ(cmd::internal::VersionOrUnknown("v1.2.3"), "v1.2.3");
}

}  // namespace
}  // namespace cmdtest
