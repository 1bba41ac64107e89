#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "config/debug.hpp"
#include "event/event.hpp"
#include "fixture.hpp"
#include "logging/log.hpp"
#include "net/asio.hpp"
#include "recordjar/jar.hpp"
#include "support/writer.hpp"
#include "zones/reload.hpp"
#include "zones/zones.hpp"

namespace zonestest {
namespace {

using enum has::Direction;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Two zones joined by a gate: the town, whose square holds a fountain and a
// player's home, and the woods behind the gate, where a lantern lies, a clock
// ticks and a door stands between the glade and the clearing. The town's gate
// is a door to the woods.
constexpr std::string_view kTown =
    "Zone: Town\nRef: TOWN\n%%\n"
    "Ref: SQUARE\nName: the square\nStart:\nExits: N>GATE\nInventory: FOUNTAIN\n\nA cobbled square.\n%%\n"
    "Ref: GATE\nName: the town gate\nExits: S>SQUARE\nZonelinks: N>WOODS>GLADE\n\nA gate.\n%%\n"
    "Ref: FOUNTAIN\nName: a fountain\nAlias: FOUNTAIN\nNarrative:\n%%\n"
    "Ref: PORTAL\nName: the portal\nAlias: PORTAL\nNarrative:\nDoor: EXIT>N RESET>1m\nLocation: GATE\n%%\n";

std::string woods(std::string_view glade, std::string_view extra = "") {
  return "Zone: Woods\nRef: WOODS\n%%\n"
         "Ref: GLADE\nName: the glade\nExits: E>CLEARING\nZonelinks: S>TOWN>GATE\n\n" +
         std::string(glade) +
         "\n%%\n"
         "Ref: CLEARING\nName: the clearing\nExits: W>GLADE\n\nA clearing.\n%%\n"
         "Ref: LANTERN\nName: a lantern\nAlias: LANTERN\nReset: AFTER>1m\nLocation: GLADE\n%%\n"
         "Ref: CLOCK\nName: a cuckoo clock\nAlias: CLOCK\nAction: AFTER>1m\nLocation: CLEARING\n%%\n"
         "Ref: HEDGE\nName: the hedge door\nAlias: HEDGE\nNarrative:\nDoor: EXIT>E\nLocation: GLADE\n%%\n" +
         std::string(extra);
}

class Reload : public ZonesTest {
 protected:
  void SetUp() override {
    ZonesTest::SetUp();
    event::Init(events_);
    ZoneFile("town.zam", kTown);
    ZoneFile("woods.zam", woods("A quiet glade."));
    Load();
  }

  // A player standing in the location, with a writer of its own.
  std::shared_ptr<has::Thing> player(const std::shared_ptr<has::Thing>& location, const std::string& name) {
    auto writer = std::make_shared<support::FakeWriter>();
    writers_.push_back(writer);
    auto p = attr::NewThing({attr::NewPlayer(writer, has::PromptStyle::kNone), attr::NewName(name),
                             attr::NewAlias({name}), attr::NewInventory()});
    const auto inv = attr::FindInventory(location);
    const attr::LockSet lock({inv});
    inv->Add(p);
    inv->Enable(p);
    return p;
  }

  // The zone files now, loaded beside the live world and swapped in.
  zones::Swapped swap() { return zones::Swap(zones::ZoneSet::Load(zones::internal::ZoneFiles())); }

  static std::shared_ptr<has::Inventory> where(const std::shared_ptr<has::Thing>& t) {
    return attr::FindLocate(t)->Where();
  }

  // Everything players took stays out of the fixture's count of the world.
  void TearDown() override {
    for (const auto& w : writers_) w->Take();
    ZonesTest::TearDown();
  }

  asio::io_context events_;  // never run: the events only wait
  std::vector<std::shared_ptr<support::FakeWriter>> writers_;
};

TEST_F(Reload, NothingChangedChangesNothing) {
  const auto glade = Location("WOODS", "GLADE");
  const auto s = swap();
  EXPECT_FALSE(s.Changed());
  EXPECT_EQ(Location("WOODS", "GLADE"), glade);
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());
}

// The loaded set is no part of the world until it is swapped in: it offers no
// start and starts no action.
TEST_F(Reload, ALoadedSetStaysStill) {
  config::Debug.Events = true;
  logging::Capture log;
  const auto set = zones::ZoneSet::Load(zones::internal::ZoneFiles());
  for (const auto& line : log.Lines()) EXPECT_THAT(line, ::testing::Not(HasSubstr("Event queued"))) << line;
  ASSERT_EQ(set.Locations().size(), 4u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(attr::NullStart()->Pick(), attr::FindInventory(Location("TOWN", "SQUARE")));
}

TEST_F(Reload, PlayersKeepTheirPlaceAndBelongingsAndSeeTheNewWorld) {
  const auto ann = player(Location("WOODS", "GLADE"), "ANN");
  const auto bob = player(Location("WOODS", "GLADE"), "BOB");
  const auto cat = player(Location("TOWN", "SQUARE"), "CAT");
  // Ann takes the lantern: it is hers now, and its home is the glade.
  const auto lantern = attr::FindInventory(Location("WOODS", "GLADE"))->Search("LANTERN");
  ASSERT_NE(lantern, nullptr);
  {
    const attr::LockSet lock({attr::FindInventory(Location("WOODS", "GLADE"))});
    attr::FindInventory(Location("WOODS", "GLADE"))->Move(lantern, attr::FindInventory(ann));
  }
  ZoneFile("woods.zam", woods("A glade, new and green.", "Ref: POND\nName: the pond\nExits: N>GLADE\n%%\n"));
  config::Debug.Events = true;
  logging::Capture log;
  const auto s = swap();
  EXPECT_THAT(s.replaced, ElementsAre("WOODS"));
  EXPECT_THAT(s.added, IsEmpty());
  EXPECT_EQ(s.moved, 2u);
  EXPECT_EQ(s.sentToStart, 0u);

  const auto glade = Location("WOODS", "GLADE");
  EXPECT_EQ(where(ann), attr::FindInventory(glade));
  EXPECT_EQ(where(bob), attr::FindInventory(glade));
  EXPECT_EQ(attr::FindAllDescription(glade).front()->DescriptionText(), "A glade, new and green.");
  EXPECT_THAT(ContentNames(ann), ElementsAre("a lantern"));
  // Home is the glade of the new zone; the glade holds a lantern of its own.
  EXPECT_EQ(attr::FindLocate(lantern)->Origin(), attr::FindInventory(glade));
  EXPECT_THAT(ContentNames(glade), ElementsAre("a lantern", "ANN", "BOB"));
  for (const auto& w : {writers_[0], writers_[1]}) {
    EXPECT_THAT(w->Take(), ElementsAre(HasSubstr("The world shifts and settles around you.")));
  }
  EXPECT_THAT(writers_[2]->Take(), IsEmpty());  // the town stayed as it was
  EXPECT_EQ(where(cat), attr::FindInventory(Location("TOWN", "SQUARE")));

  // The town's gate leads into the new glade, and the new one back to the gate.
  EXPECT_EQ(attr::FindExits(Location("TOWN", "GATE"))->LeadsTo(kNorth), attr::FindInventory(glade));
  EXPECT_EQ(attr::FindExits(glade)->LeadsTo(kSouth), attr::FindInventory(Location("TOWN", "GATE")));
  EXPECT_EQ(zones::FindLocation("WOODS", "POND"), Location("WOODS", "POND"));
  ASSERT_NE(zones::FindOrigin(glade.get()), nullptr);
  EXPECT_EQ(zones::FindOrigin(glade.get())->ref, "GLADE");

  // The new clock starts ticking; nothing of the town's starts again.
  std::vector<std::string> queued;
  for (const auto& line : log.Lines()) {
    if (line.starts_with("Event queued")) queued.push_back(line);
  }
  EXPECT_THAT(queued, ElementsAre(HasSubstr("\"a cuckoo clock\" Input: \"$ACTION")));
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());
}

TEST_F(Reload, APlayerWhosePlaceIsGoneGoesToAStartAndIsTold) {
  const auto ann = player(Location("WOODS", "CLEARING"), "ANN");
  std::string woodsWithoutClearing = woods("A glade.");
  const auto from = woodsWithoutClearing.find("Ref: CLEARING");
  woodsWithoutClearing.erase(from, woodsWithoutClearing.find("%%\n", from) + 3 - from);
  // The glade's exit east and the clock's place go with it.
  woodsWithoutClearing.replace(woodsWithoutClearing.find("Exits: E>CLEARING"), 17, "Exits:");
  woodsWithoutClearing.replace(woodsWithoutClearing.find("Location: CLEARING"), 18, "Location: GLADE");
  woodsWithoutClearing.replace(woodsWithoutClearing.find("Door: EXIT>E"), 12, "Door: EXIT>S");
  ZoneFile("woods.zam", woodsWithoutClearing);
  const auto s = swap();
  EXPECT_EQ(s.sentToStart, 1u);
  EXPECT_EQ(where(ann), attr::FindInventory(Location("TOWN", "SQUARE")));
  EXPECT_THAT(writers_[0]->Take(),
              ElementsAre(HasSubstr("The place where you stood is gone; you find yourself somewhere else.")));
  EXPECT_EQ(zones::FindLocation("WOODS", "CLEARING"), nullptr);
}

TEST_F(Reload, ZonesComeAndGoWithTheirStartsAndLinks) {
  const auto ann = player(Location("WOODS", "GLADE"), "ANN");
  std::filesystem::remove(dir_ / "zones" / "woods.zam");
  ZoneFile("fields.zam", "Zone: Fields\nRef: FIELDS\n%%\nRef: MEADOW\nName: the meadow\nStart:\nExits:\n%%\n");
  const auto s = swap();
  EXPECT_THAT(s.added, ElementsAre("FIELDS"));
  EXPECT_THAT(s.removed, ElementsAre("WOODS"));
  EXPECT_THAT(s.replaced, IsEmpty());
  EXPECT_EQ(zones::FindLocation("WOODS", "GLADE"), nullptr);
  EXPECT_EQ(attr::FindExits(Location("TOWN", "GATE"))->LeadsTo(kNorth), nullptr);
  // The town's portal lost its far side, and the woods' hedge door its near one.
  const std::vector<std::shared_ptr<has::Inventory>> starts{attr::FindInventory(Location("TOWN", "SQUARE")),
                                                            attr::FindInventory(Location("FIELDS", "MEADOW"))};
  EXPECT_THAT(starts, ::testing::Contains(where(ann)));
  for (int i = 0; i < 50; ++i) EXPECT_THAT(starts, ::testing::Contains(attr::NullStart()->Pick()));
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());
}

// A thing of the town dropped in the woods goes home when the woods are
// replaced; a thing of the woods dropped in the town stays and has its home in
// the new woods.
TEST_F(Reload, ThingsAwayFromHomeGoHomeOrFindTheirNewHome) {
  const auto square = attr::FindInventory(Location("TOWN", "SQUARE"));
  const auto glade = attr::FindInventory(Location("WOODS", "GLADE"));
  const auto lantern = glade->Search("LANTERN");
  // A thing from the town with a home and a reset, as if carried into the woods.
  const auto cup = attr::NewThing({attr::NewName("a cup"), attr::NewAlias({"CUP"})});
  cup->Unmarshal(-1, recordjar::Record{{"RESET", "AFTER>1m"}});
  {
    const attr::LockSet lock({square, glade});
    square->Add(cup);
    square->Enable(cup);
    cup->SetOrigins();
    square->Move(cup, glade);
    glade->Move(lantern, square);
  }
  ZoneFile("woods.zam", woods("A glade, new and green."));
  swap();
  const auto newGlade = attr::FindInventory(Location("WOODS", "GLADE"));
  EXPECT_EQ(where(cup), square);
  EXPECT_THAT(square->Disabled(), ElementsAre(cup));  // waiting for its reset at home
  EXPECT_EQ(where(lantern), square);
  EXPECT_EQ(attr::FindLocate(lantern)->Origin(), newGlade);
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());
}

// The portal stands in the town and has its far side in the woods; the hedge
// door is the woods' own, with its far side in the woods too.
TEST_F(Reload, DoorsBetweenAZoneThatStaysAndOneReplacedStayPairs) {
  const auto gate = Location("TOWN", "GATE");
  const auto portal = attr::FindInventory(gate)->Search("PORTAL");
  ASSERT_NE(portal, nullptr);
  {
    const attr::LockSet lock({attr::FindInventory(gate), attr::FindInventory(Location("WOODS", "GLADE"))});
    attr::FindDoor(portal)->Open();
  }
  ZoneFile("woods.zam", woods("A glade, new and green."));
  swap();
  const auto glade = Location("WOODS", "GLADE");
  const auto far = attr::FindInventory(glade)->Search("PORTAL");
  ASSERT_NE(far, nullptr);
  std::size_t portals = 0;
  for (const auto& t : attr::FindInventory(glade)->Narratives()) portals += attr::FindAlias(t)->HasAlias("PORTAL");
  EXPECT_EQ(portals, 1u);
  const auto d = attr::FindDoor(portal);
  const auto fd = attr::FindDoor(far);
  EXPECT_EQ(fd->Direction(), kSouth);
  EXPECT_TRUE(fd->Opened());  // the state the town's side had
  {
    const attr::LockSet lock({attr::FindInventory(gate), attr::FindInventory(glade)});
    fd->Close();
  }
  EXPECT_TRUE(d->Closed());
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());
}

TEST_F(Reload, ADoorOfTheReplacedZoneGetsItsNewSideInTheZoneThatStays) {
  ZoneFile("town.zam",
           std::string(kTown) + "Ref: ARCH\nName: the arch\nExits: N>SQUARE\nZonelinks: E>WOODS>CLEARING\n%%\n");
  // Both zones change once: the woods' clearing now has a way west to the arch.
  std::string both = woods("A glade.",
                           "Ref: WICKET\nName: the old wicket\nAlias: WICKET\nNarrative:\n"
                           "Door: EXIT>W\nLocation: CLEARING\n%%\n");
  both.replace(both.find("Exits: W>GLADE"), 14, "Exits: N>GLADE\nZonelinks: W>TOWN>ARCH");
  ZoneFile("woods.zam", both);
  swap();
  ASSERT_NE(attr::FindInventory(Location("TOWN", "ARCH"))->Search("WICKET"), nullptr);
  // Only the woods change now: the wicket is renamed, and the arch shows it.
  std::string renamed = both;
  renamed.replace(renamed.find("the old wicket"), 14, "the new wicket");
  ZoneFile("woods.zam", renamed);
  const auto s = swap();
  EXPECT_THAT(s.replaced, ElementsAre("WOODS"));
  const auto arch = attr::FindInventory(Location("TOWN", "ARCH"));
  std::vector<std::string> names;
  for (const auto& t : arch->Narratives()) names.push_back(NameOf(t));
  EXPECT_THAT(names, ElementsAre("the new wicket"));
  const auto near = attr::FindInventory(Location("WOODS", "CLEARING"))->Search("WICKET");
  {
    const attr::LockSet lock({arch, attr::FindInventory(Location("WOODS", "CLEARING"))});
    attr::FindDoor(near)->Open();
  }
  EXPECT_TRUE(attr::FindDoor(arch->Search("WICKET"))->Opened());
  EXPECT_EQ(attr::ThingCount() - thingsBefore_, WorldThings());
}

}  // namespace
}  // namespace zonestest
