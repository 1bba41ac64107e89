/*
 * Checks the door attribute: reading it from a DOOR field, blocking movement, describing itself,
 * returning to its initial state by a timed event, and adding a second side in the neighbouring
 * room. Tests act on the door that attr::FindDoor returns for a thing, often one built by
 * doorThing. Open or closed lives in a state record apart from the door itself: Copy starts a
 * fresh one, OtherSide shares the existing one, and several tests turn on that difference. The
 * dump gives access to that record and to the pending event's cancel handle. Tests of queued
 * events run an io_context on a second thread, so they count events against a baseline and wait
 * for cancellations.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "attr/attr.hpp"
#include "config/debug.hpp"
#include "event/event.hpp"
#include "logging/log.hpp"
#include "net/asio.hpp"
#include "support/config.hpp"
#include "support/world.hpp"

namespace {

using enum has::Direction;

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// A thing with the given name, an alias, a narrative mark and a door read from
// the DOOR field.
std::shared_ptr<has::Thing> doorThing(std::string_view field, std::string_view name = "the oak door") {
  // The narrative mark decides where the door ends up: in an inventory it stands among
  // Narratives() and not Contents(), and so does the copy made by OtherSide.
  auto t = attr::NewThing({attr::NewName(name), attr::NewAlias({"DOOR"}), attr::NewNarrative()});
  t->Unmarshal(-1, {{"DOOR", std::string(field)}});
  return t;
}

// A missing veto becomes "(none)", so a table can state "not blocked" and "blocked with this text"
// as plain strings.
std::string message(const std::shared_ptr<has::Veto>& v) { return v ? v->Message() : "(none)"; }

// The last line of a door's dump: its pending event's cancel handle.
std::string cancelLine(const std::shared_ptr<has::Door>& d) { return d->Dump().back(); }
// The zero address means that no event is pending. Any other text in this line identifies one
// particular event, so two equal lines mean the same event.
constexpr std::string_view kNoEvent = "    0x0 event.Cancel";

// Unusable values fall back to a default (north, closed) and the door is still created. Only an
// unknown attribute and a bad boolean leave a log line; a bad direction does not.
TEST(Door, FromTheField) {
  struct Case {
    std::string_view field;
    has::Direction direction;
    bool open;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"EXIT→E", kEast, false, {}},
      {"", kNorth, false, {}},
      {"EXIT→NOWHERE", kNorth, false, {}},  // not a direction: north, quietly
      {"exit:sw open:true", kSouthwest, true, {}},
      {"OPEN→TRUE OPEN→FALSE EXIT→N EXIT→D", kDown, false, {}},  // the last value counts
      {"LOCKED→YES EXIT→W", kWest, false, {"Door.unmarshal unknown attribute: \"LOCKED\": \"YES\""}},
      {"OPEN→MAYBE", kNorth, false, {"Boolean field has invalid value \"MAYBE\", using default: false"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // The capture has to exist before doorThing runs, because the messages are logged while the
    // field is being read.
    logging::Capture log;
    const auto d = attr::FindDoor(doorThing(c.field));
    ASSERT_TRUE(d->Found());
    EXPECT_EQ(d->Direction(), c.direction);
    EXPECT_EQ(d->Opened(), c.open);
    EXPECT_EQ(d->Closed(), !c.open);
    // The same object also serves as a description, which the cast relies on; it would give null,
    // and the call would crash, if the door stopped being one.
    EXPECT_EQ(std::dynamic_pointer_cast<has::Description>(d)->DescriptionText(),
              c.open ? "It is open." : "It is closed.");
    EXPECT_EQ(log.Lines(), c.log);
  }
}

TEST(Door, DumpShowsTheSharedStateAndThePendingEvent) {
  const auto t = doorThing("EXIT→E RESET→1M30S JITTER→2.5S OPEN→T");
  const auto d = attr::FindDoor(t);
  const auto lines = d->Dump();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "  " + support::Address(d) + " *attr.Door Exit: \"east\"");
  // Init is the state the door returns to and Open the present one. Both are true here because
  // OPEN→T sets the starting state and nothing has changed it since.
  EXPECT_THAT(lines[1],
              MatchesRegex(R"(    0x[0-9a-f]+ \*attr\.state Reset: "1m30s" Jitter: "2\.5s" Init: true Open: true)"));
  EXPECT_EQ(lines[2], kNoEvent);
  // The thing's dump nests the door's lines once more.
  EXPECT_THAT(t->Dump(), ::testing::Contains("      0x0 event.Cancel"));
}

// Only a closed door vetoes, and only its own direction, by short or long name in either case.
// Other commands and unknown words pass.
TEST(Door, VetoesItsOwnDirectionWhileClosed) {
  const auto t = doorThing("EXIT→N");
  const auto d = attr::FindDoor(t);
  const auto v = attr::FindVetoes(t);
  ASSERT_EQ(std::dynamic_pointer_cast<has::Door>(v), d);  // the door is the thing's veto holder
  struct Case {
    std::vector<std::string_view> words;
    std::string want;
  };
  const std::string blocked = "You cannot go north, the oak door is blocking your way.";
  const Case cases[] = {
      {{"N"}, blocked},    {{"NORTH"}, blocked},  {{"north"}, blocked},
      {{"S"}, "(none)"},   {{"XYZZY"}, "(none)"}, {{"S", "N"}, "(none)"},  // only the first word is looked at
      {{"GET"}, "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.front());
    std::shared_ptr<has::Veto> veto;
    // Check is given its words as a braced list, so each length has its own call. A case needs at
    // least one word, and of a longer one only the first two would be passed on.
    switch (c.words.size()) {
      case 1:
        veto = v->Check({c.words[0]});
        break;
      default:
        veto = v->Check({c.words[0], c.words[1]});
        break;
    }
    EXPECT_EQ(message(veto), c.want);
    if (veto) {
      // The veto reports the command in upper case but keeps the form that was typed: "north"
      // gives "NORTH", while "N" stays "N" and is not expanded.
      EXPECT_EQ(veto->Command(), "N" == c.words[0] ? "N" : "NORTH");
    }
  }
  // An empty command is allowed and is not vetoed, even while the door is closed.
  EXPECT_EQ(v->Check({}), nullptr);
  d->Open();
  EXPECT_EQ(v->Check({"N"}), nullptr);

  // A nameless door is "something".
  const auto nameless = attr::NewThing();
  nameless->Unmarshal(-1, {{"DOOR", "EXIT→U"}});
  EXPECT_EQ(message(attr::FindVetoes(nameless)->Check({"UP"})), "You cannot go up, something is blocking your way.");
}

TEST(Door, CountsAsADescription) {
  const auto t = attr::NewThing({attr::NewWriting("Knock.")});
  t->Unmarshal(-1, {{"DOOR", "EXIT→N"}});
  // The description is added last but is expected first in the list; the writing and the door
  // follow in the order they were added. The back() call below relies on the door being last.
  t->Add({attr::NewDescription("A stout door.")});
  std::vector<std::string> texts;
  for (const auto& d : attr::FindAllDescription(t)) texts.push_back(d->DescriptionText());
  EXPECT_THAT(texts, ElementsAre("A stout door.", "It has something written on it.", "It is closed."));
  attr::FindDoor(t)->Open();
  EXPECT_EQ(attr::FindAllDescription(t).back()->DescriptionText(), "It is open.");
}

TEST(Door, CopyStartsInTheInitialState) {
  const auto t = doorThing("EXIT→W OPEN→TRUE");
  const auto d = attr::FindDoor(t);
  // Closing first makes the present state differ from the initial one. The copy is then open,
  // which shows that it took the initial state and not the present one.
  d->Close();
  const auto copy = t->Copy();
  const auto cd = attr::FindDoor(copy);
  EXPECT_TRUE(cd->Opened());
  EXPECT_EQ(cd->Direction(), kWest);
  EXPECT_TRUE(d->Closed());
  // Its state is its own.
  cd->Close();
  // The two doors now stand opposite to how they were, each changed by its own call, so neither
  // change has reached the other.
  d->Open();
  EXPECT_TRUE(cd->Closed());
}

TEST(Door, NullDoor) {
  support::World w;
  const auto d = attr::FindDoor(w.Named("a stone"));
  EXPECT_FALSE(d->Found());
  d->Free();
  d->Open();
  d->OtherSide();
  EXPECT_FALSE(d->Opened());
  EXPECT_FALSE(d->Copy()->Found());
}

// Events queued by doors go to a context of the test's own, run by a thread of
// its own, with event logging on.
class DoorEvents : public support::WorldTest {
 protected:
  // The event queue must be pointed at this context before a door can queue anything. The baseline
  // is taken because event::Pending() counts for the whole process, not for this fixture.
  void SetUp() override {
    config::Debug.Events = true;
    event::Init(context_);
    runner_ = std::thread([this] { context_.run(); });
    pendingBefore_ = event::Pending();
  }
  // The order matters. Things are freed while the runner still works, then stop() makes run()
  // return even though a timer of a minute or more may be waiting, and only then can join()
  // finish. Destroying the thread unjoined would end the process.
  void TearDown() override {
    Free();
    // Events still pending are dropped with the context.
    work_.reset();
    context_.stop();
    runner_.join();
  }

  std::shared_ptr<has::Thing> door(std::string_view field) { return Keep(doorThing(field)); }

  // Waits until the number of pending events is back to what it was plus n;
  // cancellation takes effect on the event's own task.
  bool pendingBecomes(std::int64_t n) {
    // Polls for at most 2000 × 5 ms, about ten seconds, so a lost cancellation fails the test
    // instead of hanging it.
    for (int i = 0; i < 2000 && event::Pending() != pendingBefore_ + n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return event::Pending() == pendingBefore_ + n;
  }

  asio::io_context context_;
  // Keeps run() from returning while no event is queued, which is the case when the runner starts.
  // It is declared after context_ because it is built from it.
  asio::executor_work_guard<asio::io_context::executor_type> work_{context_.get_executor()};
  std::thread runner_;
  std::int64_t pendingBefore_ = 0;
  // As a member it is constructed before SetUp changes config::Debug and destroyed after TearDown.
  const support::ScopedConfig restore_;
};

TEST_F(DoorEvents, AChangedDoorQueuesItsReturnAndChangingBackCancelsIt) {
  const auto t = door("EXIT→N RESET→1M");
  const auto d = attr::FindDoor(t);
  {
    logging::Capture log;
    // The door starts closed, so opening it queues the opposite command, CLOSE, addressed to the
    // thing by its UID. That UID is what lets the command find this door among others of the same
    // name.
    d->Open();
    EXPECT_THAT(log.Lines(), ElementsAre("Event queued in 1m0s for " + t->String() +
                                         ": \"the oak door\" Input: \"CLOSE " + t->UID() + "\""));
  }
  EXPECT_EQ(event::Pending(), pendingBefore_ + 1);
  const auto queued = cancelLine(d);
  // Checked so that the comparison after the second Open cannot pass merely because both lines say
  // that there is no event.
  EXPECT_NE(queued, kNoEvent);

  // Opening again changes nothing: the same event stays.
  d->Open();
  EXPECT_EQ(cancelLine(d), queued);
  EXPECT_EQ(event::Pending(), pendingBefore_ + 1);

  // Back in the initial state: the return is called off and nothing is queued.
  {
    logging::Capture log;
    d->Close();
    // The wait belongs inside the capture's scope, since the cancellation is logged from the
    // runner thread and could otherwise come after the capture has ended. The single expected line
    // also shows that closing queued nothing new.
    EXPECT_TRUE(pendingBecomes(0));
    EXPECT_THAT(log.Lines(), ElementsAre("Event cancelled for " + t->String() + ": \"the oak door\" Input: \"CLOSE " +
                                         t->UID() + "\""));
  }
  EXPECT_EQ(cancelLine(d), kNoEvent);
}

TEST_F(DoorEvents, ADoorThatStartsOpenReturnsByOpening) {
  const auto t = door("EXIT→N OPEN→TRUE RESET→10S");
  logging::Capture log;
  // The queued command follows from the initial state: a door that starts open is brought back by
  // OPEN, one that starts closed by CLOSE.
  attr::FindDoor(t)->Close();
  EXPECT_THAT(log.Lines(), ElementsAre("Event queued in 10s for " + t->String() + ": \"the oak door\" Input: \"OPEN " +
                                       t->UID() + "\""));
}

// The delay is made of the reset and the jitter, and an event is queued when either is above zero.
// A jitter alone is enough, as the third case shows.
TEST_F(DoorEvents, OnlyAResetOrAJitterQueues) {
  struct Case {
    std::string_view field;
    bool queues;
  };
  const Case cases[] = {
      {"EXIT→N", false},
      {"EXIT→N RESET→0S JITTER→0S", false},
      {"EXIT→N RESET→0S JITTER→30S", true},
      {"EXIT→N RESET→5M", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const auto d = attr::FindDoor(door(c.field));
    // Counted anew for each case, because events queued by earlier cases may still be pending;
    // pendingBefore_ would be one too low by the fourth case.
    const auto before = event::Pending();
    d->Open();
    EXPECT_EQ(event::Pending(), before + (c.queues ? 1 : 0));
    EXPECT_EQ(cancelLine(d) != kNoEvent, c.queues);
  }
}

TEST_F(DoorEvents, FreeingEitherSideCancelsTheSharedEvent) {
  const auto a = Place("the hall", true);
  const auto b = Place("the yard", true);
  attr::FindExits(a)->AutoLink(kNorth, attr::FindInventory(b));
  const auto t = Put(a, door("EXIT→N RESET→1M"));
  // Gives the yard a second door that shares this one's state. It has to come after AutoLink,
  // because the exit north tells it which inventory the other side belongs in.
  attr::FindDoor(t)->OtherSide();
  const auto far = attr::FindInventory(b)->Narratives().at(0);
  attr::FindDoor(t)->Open();
  EXPECT_EQ(event::Pending(), pendingBefore_ + 1);
  EXPECT_EQ(cancelLine(attr::FindDoor(far)), cancelLine(attr::FindDoor(t)));  // one event serves both
  // Remove ignores a thing that is still in play, so the far side is disabled first.
  attr::FindInventory(b)->Disable(far);
  attr::FindInventory(b)->Remove(far);
  far->Free();
  EXPECT_TRUE(pendingBecomes(0));
  // The remaining side keeps the state.
  EXPECT_TRUE(attr::FindDoor(t)->Opened());
  // With the event gone, the remaining door stays open and has no return pending.
  EXPECT_EQ(cancelLine(attr::FindDoor(t)), kNoEvent);
}

// A hall with a door north into the yard.
class OtherSide : public support::WorldTest {
 protected:
  void SetUp() override {
    hall_ = Place("the hall", true);
    yard_ = Place("the yard", true);
    // Links both ways: north from the hall and south from the yard.
    attr::FindExits(hall_)->AutoLink(kNorth, attr::FindInventory(yard_));
  }
  std::shared_ptr<has::Thing> hall_, yard_;
};

// Unlike Copy, OtherSide gives the new door the same state record, turns it to face the opposite
// way and places it in the inventory the exit leads to.
TEST_F(OtherSide, ACopyFacingBackSharesTheState) {
  const auto t = Put(hall_, doorThing("EXIT→N"));
  const auto d = attr::FindDoor(t);
  const auto things = attr::ThingCount();
  {
    logging::Capture log;
    d->OtherSide();
    EXPECT_TRUE(log.Lines().empty());
  }
  EXPECT_EQ(attr::ThingCount(), things + 1);
  const auto far = attr::FindInventory(yard_)->Narratives();
  ASSERT_EQ(far.size(), 1u);
  const auto c = far[0];
  // The copy is a thing of its own with its own UID as an alias, so a command can address either
  // side, while the shared alias DOOR still fits both.
  EXPECT_NE(c->UID(), t->UID());
  EXPECT_TRUE(attr::FindAlias(c)->HasAlias(c->UID()));
  EXPECT_TRUE(attr::FindAlias(c)->HasAlias("DOOR"));
  EXPECT_EQ(attr::FindName(c)->NameText(""), "the oak door");
  EXPECT_EQ(attr::FindLocate(c)->Where(), attr::FindInventory(yard_));
  const auto cd = attr::FindDoor(c);
  EXPECT_EQ(cd->Direction(), kSouth);
  EXPECT_EQ(message(attr::FindVetoes(c)->Check({"S"})), "You cannot go south, the oak door is blocking your way.");
  // The line begins with the record's address, so equal text means one shared record and not two
  // that happen to agree.
  EXPECT_EQ(cd->Dump()[1], d->Dump()[1]);  // the very same state record

  d->Open();
  EXPECT_TRUE(cd->Opened());
  cd->Close();
  EXPECT_TRUE(d->Closed());

  // Once per door, from either side.
  d->OtherSide();
  // The copy counts as having its other side already. If it did not, this call would put a third
  // door into the hall, which the counts below would show.
  cd->OtherSide();
  EXPECT_EQ(attr::FindInventory(yard_)->Narratives().size(), 1u);
  EXPECT_TRUE(attr::FindInventory(hall_)->Contents().empty());
  EXPECT_EQ(attr::FindInventory(hall_)->Narratives().size(), 1u);
  EXPECT_EQ(attr::ThingCount(), things + 1);
}

TEST_F(OtherSide, AnOrdinaryThingsCopyIsOrdinary) {
  // There is no narrative mark here, so the copy belongs in Contents(), where the doors from
  // doorThing would not appear.
  auto t = Named("a trapdoor", {attr::NewAlias({"TRAPDOOR"})});
  t->Unmarshal(-1, {{"DOOR", "EXIT→N"}});
  Put(hall_, t);
  attr::FindDoor(t)->OtherSide();
  ASSERT_EQ(attr::FindInventory(yard_)->Contents().size(), 1u);
  EXPECT_TRUE(attr::FindInventory(yard_)->Narratives().empty());
}

TEST_F(OtherSide, FailuresAreLoggedAndNotRetried) {
  const auto closet = Place("the closet");  // no exits
  struct Case {
    std::string name;
    std::string_view field;
    std::shared_ptr<has::Thing> place;  // where the door stands, or none
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"the oak door",
       "EXIT→E",
       hall_,
       {"There is no exit \"east\" for Door \"the oak door\" to block, cannot add other side"}},
      {"", "EXIT→E", hall_, {"There is no exit \"east\" for Door \"'door'\" to block, cannot add other side"}},
      {"the oak door", "EXIT→N", nullptr, {"Parent of door \"the oak door\" is nowhere, cannot create other side"}},
      {"the oak door", "EXIT→N", closet, {"Parent of door \"the oak door\" has no exits, cannot create other side"}},
  };
  // A first attempt that fails logs one line, leaves no extra thing behind and marks the door as
  // done, so the second attempt stays silent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log.front());
    const auto t = doorThing(c.field, c.name);
    if (c.place) Put(c.place, t);
    // Counted after the door is made and placed, so that only things left over from OtherSide can
    // change the figure.
    const auto things = attr::ThingCount();
    logging::Capture log;
    attr::FindDoor(t)->OtherSide();
    EXPECT_EQ(log.Lines(), c.log);
    // The copy that could not be placed is gone again.
    EXPECT_EQ(attr::ThingCount(), things);
    log.Clear();
    attr::FindDoor(t)->OtherSide();
    EXPECT_TRUE(log.Lines().empty());
    t->Free();
  }
  EXPECT_TRUE(attr::FindInventory(yard_)->Narratives().empty());
  closet->Free();

  // A door on no thing is not marked: it may yet be attached and tried.
  const auto holder = doorThing("EXIT→N");
  const auto loose = attr::FindDoor(holder);
  // The thing lets go of the door, but loose still owns it, which leaves a live door without a
  // parent.
  holder->Remove({loose});
  logging::Capture log;
  loose->OtherSide();
  EXPECT_THAT(log.Lines(), ElementsAre("Door attribute has no parent"));
}

}  // namespace
