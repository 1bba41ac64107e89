/*
 * Checks how things and their attributes behave over a whole life: numbering, adding and removing
 * attributes, finding, copying, reading from and writing to record fields, freeing and logging.
 * Tests build things through the attr constructors or the support helpers, then look at them
 * through the finders. A finder gives a null handle, not a null pointer, when the kind is absent,
 * so results are tested with Found or by their answers. UIDs and the count of things are state
 * shared by the tests, so they are compared with values taken inside the same test, never with
 * fixed numbers.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "attr/internal/counters.hpp"
#include "config/debug.hpp"
#include "logging/log.hpp"
#include "support/config.hpp"
#include "support/world.hpp"

namespace {

using enum has::Direction;

// Turns a UID back into its number, so that tests can compare distances between UIDs. The five
// characters of "#UID-" are skipped and the rest is read in base 36: "#UID-10" gives 36. A wrong
// prefix is reported but does not stop the parse.
std::uint64_t uidValue(const std::string& uid) {
  EXPECT_TRUE(uid.starts_with("#UID-")) << uid;
  std::uint64_t v = 0;
  std::from_chars(uid.data() + 5, uid.data() + uid.size(), v, 36);
  return v;
}

TEST(UID, Text) {
  struct Case {
    std::uint64_t n;
    std::string_view want;
  };
  // The values sit where the text changes shape: 9 to 10 goes from digits to letters, 35 to 36
  // adds a place. 36 * 36 + 1 is 1297, that is 1·1296 + 0·36 + 1, so the zero in the middle must
  // be kept.
  const Case cases[] = {{0, "#UID-0"},
                        {9, "#UID-9"},
                        {10, "#UID-A"},
                        {35, "#UID-Z"},
                        {36, "#UID-10"},
                        {36 * 36 + 1, "#UID-101"},
                        {std::numeric_limits<std::uint64_t>::max(), "#UID-3W5E11264SGSF"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(attr::internal::UIDText(c.n), c.want);
  }
}

// A copy draws from the same sequence as a new thing, so the third UID is two above the first. The
// order of the three creations matters, and creating another thing between them would shift the
// numbers.
TEST(UID, EachThingTakesTheNextOne) {
  const auto a = attr::NewThing();
  const auto b = attr::NewThing();
  const auto c = a->Copy();
  EXPECT_EQ(uidValue(b->UID()), uidValue(a->UID()) + 1);
  EXPECT_EQ(uidValue(c->UID()), uidValue(a->UID()) + 2);
}

TEST(Thing, AddKeepsOrderAndSetsParent) {
  const auto a = attr::NewName("a");
  const auto b = attr::NewName("b");
  const auto t = attr::NewThing({a, b});
  const auto attrs = t->Attrs();
  ASSERT_EQ(attrs.size(), 2u);
  EXPECT_EQ(attrs[0], a);
  EXPECT_EQ(attrs[1], b);
  EXPECT_EQ(a->Parent(), t);
  // Two of a kind: the finder finds the earlier.
  EXPECT_EQ(attr::FindName(t), a);
}

// Each letter stands for one attribute, so a case reads as text. "aba" without "a" leaves "ab"
// because the later a is the one taken; "aba" without "aa" needs two matches and leaves "b".
// Removing what is not held, or from an empty thing, changes nothing.
TEST(Thing, RemoveSearchesFromTheEndTakingTheGivenLastToFirst) {
  // The cases share these three objects, and the letters left at the end are found by comparing
  // pointers. Building new names per case would need the map built anew with them.
  const std::map<char, std::shared_ptr<has::Attribute>> pool = {
      {'a', attr::NewName("a")}, {'b', attr::NewName("b")}, {'c', attr::NewName("c")}};
  struct Case {
    std::string held, removed, want;
  };
  const Case cases[] = {
      {"ab", "ba", ""},   {"ab", "c", "ab"}, {"aba", "a", "ab"},   {"aba", "aa", "b"},
      {"abc", "ca", "b"}, {"", "a", ""},     {"abcb", "bc", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held + " - " + c.removed);
    const auto t = attr::NewThing();
    // Adding one at a time lets the same attribute be held twice, as in "aba".
    for (char k : c.held) t->Add({pool.at(k)});
    std::vector<std::shared_ptr<has::Attribute>> removed;
    for (char k : c.removed) removed.push_back(pool.at(k));
    // The length of a braced list is fixed in the source, so each number of removals has its own
    // branch. A case that removes three would reach the default and remove nothing; it needs a new
    // branch here.
    switch (removed.size()) {
      case 1:
        t->Remove({removed[0]});
        break;
      case 2:
        t->Remove({removed[0], removed[1]});
        break;
      default:
        break;
    }
    std::string left;
    for (const auto& a : t->Attrs()) {
      for (const auto& [k, v] : pool) {
        if (v == a) left += k;
      }
    }
    EXPECT_EQ(left, c.want);
  }
}

TEST(Thing, RemovedAttributeIsDetachedNotFreed) {
  support::World w;
  const auto inv = attr::NewInventory();
  const auto t = attr::NewThing({inv});
  const auto coin = w.Named("coin");
  inv->Add(coin);
  t->Remove({inv});
  EXPECT_EQ(inv->Parent(), nullptr);
  EXPECT_TRUE(t->Attrs().empty());
  // Add alone leaves the coin out of play, which is why it is looked for among the disabled. That
  // it is still there shows the inventory kept its contents when it was removed.
  EXPECT_EQ(inv->Disabled().size(), 1u);
}

// What every finder gives for a thing that lacks the kind, and for the empty
// thing handle: the null results callers rely on without testing Found.
TEST(Finders, NullHandles) {
  support::FakeWriter writer;
  // Both handles go through the same checks, so a caller need not tell a thing without the
  // attribute from no thing at all.
  for (const auto& t : {attr::NewThing(), std::shared_ptr<has::Thing>()}) {
    SCOPED_TRACE(t ? "plain thing" : "empty handle");
    EXPECT_FALSE(attr::FindName(t)->Found());
    EXPECT_EQ(attr::FindName(t)->NameText("Someone"), "Someone");

    EXPECT_FALSE(attr::FindAlias(t)->Found());
    EXPECT_FALSE(attr::FindAlias(t)->HasAlias(""));
    EXPECT_TRUE(attr::FindAlias(t)->Aliases().empty());

    const auto exits = attr::FindExits(t);
    EXPECT_FALSE(exits->Found());
    // Linking through the null handle is accepted and dropped: the direction still leads nowhere
    // on the next line.
    exits->Link(kNorth, attr::NewInventory());
    EXPECT_EQ(exits->LeadsTo(kNorth), nullptr);
    EXPECT_TRUE(exits->Surrounding().empty());
    EXPECT_EQ(exits->List(), "You can see no immediate exits from here.");
    // Translating between direction names and values needs no exits of its own, so the null handle
    // gives real answers here.
    EXPECT_EQ(exits->NormalizeDirection("up").direction, kUp);
    EXPECT_EQ(exits->ToName(kDown), "down");

    const auto inv = attr::FindInventory(t);
    EXPECT_FALSE(inv->Found());
    EXPECT_EQ(inv->Search("X"), nullptr);
    EXPECT_TRUE(inv->Contents().empty());
    EXPECT_TRUE(inv->Narratives().empty());
    EXPECT_TRUE(inv->Disabled().empty());
    EXPECT_EQ(inv->List(), "");
    EXPECT_FALSE(inv->Crowded());
    EXPECT_TRUE(inv->Empty());
    EXPECT_FALSE(inv->Carried());
    inv->Free();
    // The null inventory is shared: adding to it must not change it.
    inv->Add(attr::NewThing());
    EXPECT_TRUE(inv->Disabled().empty());

    const auto locate = attr::FindLocate(t);
    EXPECT_FALSE(locate->Found());
    locate->SetWhere(attr::NewInventory());
    EXPECT_EQ(locate->Where(), nullptr);
    EXPECT_EQ(locate->Origin(), nullptr);

    EXPECT_FALSE(attr::FindNarrative(t)->Found());
    attr::FindNarrative(t)->ImplementsNarrative();

    const auto player = attr::FindPlayer(t);
    EXPECT_FALSE(player->Found());
    // A write to the null player reports zero bytes and no error, so checking the error alone does
    // not tell a caller that nothing was written.
    const auto written = player->Write("hello");
    EXPECT_EQ(written.count, 0u);
    EXPECT_FALSE(written.error);
    player->Free();

    EXPECT_FALSE(attr::FindVetoes(t)->Found());
    EXPECT_EQ(attr::FindVetoes(t)->Check({"JUNK"}), nullptr);

    EXPECT_FALSE(attr::FindWriting(t)->Found());
    EXPECT_EQ(attr::FindWriting(t)->WritingText(), "");
    // This finder returns a list, not a handle: it is empty here, so its front must not be taken
    // without a check.
    EXPECT_TRUE(attr::FindAllDescription(t).empty());

    // A null handle copies to a null handle of its kind.
    const auto copy = attr::FindName(t)->Copy();
    EXPECT_FALSE(copy->Found());
    EXPECT_NE(std::dynamic_pointer_cast<has::Name>(copy), nullptr);
  }
}

// A null handle can serve as the decoder for its kind: Unmarshal returns a new, real attribute
// rather than another null one.
TEST(Finders, NullHandleStillUnmarshals) {
  const auto name = attr::FindName(attr::NewThing())->Unmarshal("lamp");
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->Found());
  EXPECT_EQ(std::dynamic_pointer_cast<has::Name>(name)->NameText("?"), "lamp");
}

// The description is added last yet must come out first, while the two writings keep the order in
// which they were added. The name between them is no description and is left out.
TEST(Finders, AllDescriptionPutsTheDescriptionFirst) {
  const auto w1 = attr::NewWriting("one");
  const auto w2 = attr::NewWriting("two");
  const auto d = attr::NewDescription("a lamp");
  const auto t = attr::NewThing({w1, attr::NewName("lamp"), w2, d});
  const auto all = attr::FindAllDescription(t);
  ASSERT_EQ(all.size(), 3u);
  // Brings the pointers to one common type before comparing, since an object's interfaces may lie
  // at different addresses within it.
  auto attribute = [](const auto& p) { return std::dynamic_pointer_cast<has::Attribute>(p); };
  EXPECT_EQ(attribute(all[0]), attribute(d));
  EXPECT_EQ(attribute(all[1]), attribute(w1));
  EXPECT_EQ(attribute(all[2]), attribute(w2));
  // As a description, a writing gives a fixed sentence and not the words written on it, which here
  // are "one".
  EXPECT_EQ(all[1]->DescriptionText(), "It has something written on it.");
}

// A player also answers as vetoes. Placed first and given none, it hides the later veto on GET, so
// Check returns null; with the order turned round, the veto is found. The finder does not merge
// holders.
TEST(Finders, VetoesFindsTheFirstHolderOfAnyKind) {
  const auto vetoes = attr::NewVetoes({attr::NewVeto("GET", "No.")});
  const auto player = attr::NewPlayer({}, has::PromptStyle::kNone);
  const auto t = attr::NewThing({player, vetoes});
  EXPECT_EQ(attr::FindVetoes(t), std::dynamic_pointer_cast<has::Vetoes>(player));
  EXPECT_EQ(attr::FindVetoes(t)->Check({"GET"}), nullptr);
  // Copies are used because the originals already have t as their parent.
  const auto u = attr::NewThing({vetoes->Copy(), player->Copy()});
  ASSERT_NE(attr::FindVetoes(u)->Check({"GET"}), nullptr);
}

TEST(Thing, CopyIsDeepWithNewUIDs) {
  support::World w;
  const auto box = w.Named("box", {attr::NewAlias({"box"}), attr::NewInventory()});
  const auto ball = w.Put(box, w.Named("ball", {attr::NewAlias({"ball"})}));
  const auto coin = w.Put(box, w.Named("coin", {attr::NewAlias({"coin"})}));
  // With the ball in play and the coin disabled, the copy has to reproduce both lists and keep
  // each thing on its own side.
  attr::FindInventory(box)->Disable(coin);

  const auto copy = box->Copy();
  EXPECT_NE(copy->UID(), box->UID());
  EXPECT_TRUE(attr::FindAlias(copy)->HasAlias(copy->UID()));
  EXPECT_FALSE(attr::FindAlias(copy)->HasAlias(box->UID()));
  EXPECT_TRUE(attr::FindAlias(box)->HasAlias(box->UID()));
  // The two are "box" and the copy's own UID. A third would mean that the UID of the original had
  // been carried over.
  EXPECT_EQ(attr::FindAlias(copy)->Aliases().size(), 2u);

  const auto inv = attr::FindInventory(copy);
  EXPECT_NE(inv, attr::FindInventory(box));
  ASSERT_EQ(inv->Contents().size(), 1u);
  ASSERT_EQ(inv->Disabled().size(), 1u);
  const auto ballCopy = inv->Contents()[0];
  EXPECT_NE(ballCopy, ball);
  EXPECT_EQ(attr::FindName(ballCopy)->NameText(""), "ball");
  // The copied ball is found by its new UID and not by that of the original, so the copied
  // inventory refers only to the copy.
  EXPECT_EQ(inv->Search(ballCopy->UID()), ballCopy);
  EXPECT_EQ(inv->Search(ball->UID()), nullptr);
  EXPECT_EQ(attr::FindName(inv->Disabled()[0])->NameText(""), "coin");
  EXPECT_EQ(attr::FindLocate(ballCopy)->Where(), inv);
  EXPECT_EQ(attr::FindLocate(inv->Disabled()[0])->Where(), inv);
  // Copies of attributes, not shared ones.
  EXPECT_NE(attr::FindName(copy), attr::FindName(box));
}

TEST(Thing, NullThing) {
  const auto null = attr::NullThing();
  const auto before = attr::ThingCount();
  null->Free();
  null->SetOrigins();
  null->Add({attr::NewName("x")});
  EXPECT_TRUE(null->Attrs().empty());
  EXPECT_EQ(null->Copy(), null);
  EXPECT_EQ(null->UID(), "");
  // The text ends in a space because the UID that would follow it is empty.
  EXPECT_EQ(null->String(), "0x0 *attr.Thing ");
  EXPECT_EQ(attr::ThingCount(), before);
}

// What each kind of one text or one timer writes for a saved state, to the byte:
// read from its field and written back, by the thing and by a copy of it.
TEST(Thing, MarshalWritesTheFieldBackAsEachKindReadsIt) {
  struct Case {
    std::string field, value, want;
  };
  // ACTION shows three rules at once: keys are written in upper case, the missing AFTER becomes 0,
  // and SPAWN is dropped because the kind has no such key. For RESET, spawn=1 is written as true
  // and 90s stays 90s, unlike in a dump, which shows 1m30s.
  const Case cases[] = {
      {"NAME", "a \"big\" lamp", "a \"big\" lamp"},
      {"DESCRIPTION", "  Line one.\nLine two. ", "  Line one.\nLine two. "},
      {"WRITING", "Ünïcode", "Ünïcode"},
      {"ONRESET", "The clock: it ticks again.", "The clock: it ticks again."},
      {"ONCLEANUP", "", ""},
      {"ACTION", "jitter=1h SPAWN=true", "AFTER=0 JITTER=1h"},
      {"RESET", "spawn=1 after=90s", "AFTER=90s JITTER=0 SPAWN=true"},
      {"RESET", "AFTER=5m", "AFTER=5m JITTER=0 SPAWN=false"},
      {"CLEANUP", "AFTER=5m JITTER=30s", "AFTER=5m JITTER=30s"},
  };
  support::World w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + ": " + c.value);
    const auto t = w.FromFields({{c.field, c.value}});
    EXPECT_EQ(t->Marshal(), (recordjar::Record{{c.field, c.want}}));
    EXPECT_EQ(w.Keep(t->Copy())->Marshal(), t->Marshal());
  }
  // A null handle writes nothing.
  const std::vector<std::shared_ptr<has::Attribute>> nulls{attr::FindName(nullptr), attr::FindWriting(nullptr),
                                                           attr::FindOnReset(nullptr), attr::FindReset(nullptr),
                                                           attr::FindCleanup(nullptr)};
  recordjar::Record none;
  for (const auto& null : nulls) null->Marshal(none);
  EXPECT_TRUE(none.empty());
}

TEST(Thing, FreeEmptiesAndCountsOnce) {
  const auto before = attr::ThingCount();
  const auto name = attr::NewName("lamp");
  const auto t = attr::NewThing({name});
  EXPECT_EQ(attr::ThingCount(), before + 1);
  t->Free();
  EXPECT_EQ(attr::ThingCount(), before);
  EXPECT_TRUE(t->Attrs().empty());
  EXPECT_EQ(name->Parent(), nullptr);
  // The UID outlives Free, so a freed thing can still be identified.
  EXPECT_FALSE(t->UID().empty());
  // Freed again, for example by its container after its own junking: still one.
  t->Free();
  EXPECT_EQ(attr::ThingCount(), before);
}

// The four things are the room, the box, the coin inside the box and the key. Freeing the room
// alone brings the count back, so Free must go down through nested inventories and also take the
// disabled key.
TEST(Thing, FreeFreesWhatItHolds) {
  support::World w;
  const auto before = attr::ThingCount();
  const auto room = w.Place("room");
  const auto box = w.Put(room, w.Place("box"));
  w.Put(box, w.Named("coin"));
  const auto key = w.Put(room, w.Named("key"));
  attr::FindInventory(room)->Disable(key);
  EXPECT_EQ(attr::ThingCount(), before + 4);
  room->Free();
  EXPECT_EQ(attr::ThingCount(), before);
  EXPECT_TRUE(box->Attrs().empty());
}

TEST(Thing, StringAndIdentity) {
  auto t = attr::NewThing();
  const std::string s = t->String();
  EXPECT_EQ(s, support::Address(t) + " *attr.Thing " + t->UID());
  std::uintptr_t address = 0;
  // from_chars does not accept a "0x" prefix in base 16, so the two characters are cut off first.
  const std::string hex = support::Address(t).substr(2);
  std::from_chars(hex.data(), hex.data() + hex.size(), address, 16);
  EXPECT_EQ(attr::FindThingByIdentity(address), t);
  // Only the exact address identifies a thing; one inside the object does not.
  EXPECT_EQ(attr::FindThingByIdentity(address + 1), nullptr);
  // Watches the thing without keeping it alive. It expires once t lets go, which shows that the
  // lookup by identity holds no owning reference.
  std::weak_ptr<has::Thing> gone = t;
  t.reset();
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(attr::FindThingByIdentity(address), nullptr);
}

TEST(Thing, DumpIndentsEachLevel) {
  const auto name = attr::NewName("lamp");
  const auto t = attr::NewThing({name});
  const auto lines = t->Dump();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "  " + t->String() + ", 1 attributes:");
  EXPECT_EQ(lines[1], "    " + support::Address(name) + " *attr.Name \"lamp\"");
}

// Nine fields give nine attributes, and "aliases", "INV" and "EXIT" are accepted as other
// spellings of their kinds. The references in INV and EXIT are not resolved here: the inventory
// and the exits exist, but the one has no contents and the other leads nowhere.
TEST(Unmarshal, BuildsKindsFromFields) {
  logging::Capture capture;
  const auto t = attr::NewThing();
  t->Unmarshal(3, {{"NAME", "a brass lamp"},
                   {"DESCRIPTION", "Old.\nDented."},
                   {"aliases", "lamp Brass"},
                   {"INV", "X Y"},
                   {"EXIT", "N→L2"},
                   {"NARRATIVE", ""},
                   {"START", ""},
                   {"WRITING", "Made in Lamptown"},
                   {"VETOES", "GET→Too hot."}});
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_EQ(t->Attrs().size(), 9u);
  EXPECT_EQ(attr::FindName(t)->NameText("?"), "a brass lamp");
  EXPECT_EQ(attr::FindAllDescription(t).front()->DescriptionText(), "Old.\nDented.");
  EXPECT_TRUE(attr::FindAlias(t)->HasAlias("BRASS"));
  EXPECT_TRUE(attr::FindAlias(t)->HasAlias(t->UID()));
  EXPECT_TRUE(attr::FindInventory(t)->Found());
  EXPECT_TRUE(attr::FindInventory(t)->Contents().empty());
  EXPECT_TRUE(attr::FindExits(t)->Found());
  EXPECT_TRUE(attr::FindExits(t)->Surrounding().empty());
  EXPECT_TRUE(attr::FindNarrative(t)->Found());
  EXPECT_EQ(attr::FindWriting(t)->WritingText(), "Made in Lamptown");
  ASSERT_NE(attr::FindVetoes(t)->Check({"GET"}), nullptr);
}

TEST(Unmarshal, SkipsAndWarns) {
  struct Case {
    std::string_view what;
    int recno;
    recordjar::Record record;
    std::vector<std::string> logs;
    std::size_t attrs;
  };
  // A record number of -1 leaves out the "[Record: n]" prefix. An unknown field is reported and
  // skipped without stopping the rest, so NAME after GENDER still yields one attribute. LOCATE and
  // PLAYER are known, so they create nothing and raise no warning.
  const Case cases[] = {
      {"ignored fields", 1, {{"REF", "L1"}, {"LOCATION", "L2"}, {"ZONELINKS", "X"}, {"zoneLinks", "Y"}}, {}, 0},
      {"unknown field with a record number",
       1,
       {{"GENDER", "male"}, {"NAME", "Bob"}},
       {"[Record: 1] Unknown attribute: GENDER"},
       1},
      {"unknown field without one", -1, {{"GENDER", "male"}}, {"Unknown attribute: GENDER"}, 0},
      {"fields that create nothing", 2, {{"LOCATE", "L1"}, {"PLAYER", ""}}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    logging::Capture capture;
    const auto t = attr::NewThing();
    t->Unmarshal(c.recno, c.record);
    EXPECT_EQ(capture.Lines(), c.logs);
    EXPECT_EQ(t->Attrs().size(), c.attrs);
  }
}

// One call on the room must reach things in play, narratives, disabled things and the contents of
// containers. Each gets as its origin the inventory that holds it directly: the coin's is the
// box's, not the room's.
TEST(Thing, SetOriginsReachesEveryDepth) {
  support::World w;
  const auto room = w.Place("room");
  const auto box = w.Put(room, w.Place("box"));
  const auto coin = w.Put(box, w.Named("coin"));
  const auto gem = w.Put(box, w.Named("gem"));
  const auto pillar = w.Put(room, w.Named("pillar", {attr::NewNarrative()}));
  attr::FindInventory(box)->Disable(gem);
  room->SetOrigins();
  EXPECT_EQ(attr::FindLocate(box)->Origin(), attr::FindInventory(room));
  EXPECT_EQ(attr::FindLocate(pillar)->Origin(), attr::FindInventory(room));
  EXPECT_EQ(attr::FindLocate(coin)->Origin(), attr::FindInventory(box));
  EXPECT_EQ(attr::FindLocate(gem)->Origin(), attr::FindInventory(box));
  // The room itself is in nothing: no origin.
  EXPECT_EQ(attr::FindLocate(room)->Origin(), nullptr);
}

// The test framework calls SetUp after the fixture is constructed, so restore_ already exists when
// the switch is changed.
class DebugThings : public ::testing::Test {
 protected:
  void SetUp() override { config::Debug.Things = true; }
  const support::ScopedConfig restore_;
};

TEST_F(DebugThings, LogsCreationAndFinalizing) {
  logging::Capture capture;
  auto named = attr::NewThing({attr::NewName("lamp")});
  auto unnamed = attr::NewThing();
  // The texts are taken while the things still exist, because the expected "Finalizing" lines need
  // them after the handles have been reset.
  const std::string namedText = named->String();
  const std::string unnamedText = unnamed->String();
  named.reset();
  // Whether a thing logs its end is settled when it is created: quiet is released with the switch
  // on again and still writes nothing, while both earlier things do. The expected lines follow the
  // order of release, named before unnamed.
  config::Debug.Things = false;
  auto quiet = attr::NewThing();
  config::Debug.Things = true;
  quiet.reset();  // created while the switch was off: no line
  unnamed.reset();
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                 "NewThing: " + namedText + ": \"lamp\"",
                                 "NewThing: " + unnamedText + ": \"?\"",
                                 "Finalizing: " + namedText,
                                 "Finalizing: " + unnamedText,
                             }));
}

}  // namespace
