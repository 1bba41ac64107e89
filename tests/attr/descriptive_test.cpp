/*
 * Tests names, aliases, writings, starts and players through the functions of attr: each test
 * builds things or bare attributes, reads them back with the Find functions and compares exact
 * text, flags or call order. Looking up what is missing gives an object to call, not a null
 * pointer. Player tests put a recording writer at the far end, so that output can be compared call
 * by call. The start test draws from starts registered across the whole process and has to free
 * its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "support/world.hpp"

namespace {

// Feeds one field to the thing, with -1 where LoadZone passes a record's number, and returns the
// thing's last attribute, or null when it has none. A field that adds nothing gives back the
// attribute that was last before.
std::shared_ptr<has::Attribute> unmarshal(const std::shared_ptr<has::Thing>& t, std::string_view field,
                                          std::string_view value) {
  t->Unmarshal(-1, {{std::string(field), std::string(value)}});
  const auto attrs = t->Attrs();
  return attrs.empty() ? nullptr : attrs.back();
}

// Takes a copy, so the caller's list keeps its order; sorting both sides lets a test compare
// aliases as a set while still noticing a word listed twice.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(Name, EmptyNameGivesThePreset) {
  const auto t = attr::NewThing();
  unmarshal(t, "NAME", "");
  EXPECT_TRUE(attr::FindName(t)->Found());
  EXPECT_EQ(attr::FindName(t)->NameText("Someone"), "Someone");
  EXPECT_EQ(attr::NewName(" a lamp ")->NameText("x"), " a lamp ");
}

TEST(Alias, FollowsItsThingsUID) {
  const auto t = attr::NewThing();
  // The value mixes blanks, a tab, lower case and a word that looks like a UID. Three aliases come
  // out: the two words upper-cased and the thing's real UID, with #UID-ZZ dropped.
  unmarshal(t, "ALIAS", " lamp\tbrass #UID-ZZ ");
  const auto alias = attr::FindAlias(t);
  EXPECT_EQ(sorted(alias->Aliases()), sorted({"LAMP", "BRASS", t->UID()}));
  EXPECT_TRUE(alias->HasAlias("LAMP"));
  // Lookups match exactly, so a caller has to upper-case and trim the word first.
  EXPECT_FALSE(alias->HasAlias("lamp"));
  EXPECT_FALSE(alias->HasAlias("LAMP "));
  EXPECT_FALSE(alias->HasAlias("#UID-ZZ"));

  // A copy holds the old UID until it is attached, then only its own.
  const auto copy = alias->Copy();
  EXPECT_TRUE(std::dynamic_pointer_cast<has::Alias>(copy)->HasAlias(t->UID()));
  const auto other = attr::NewThing({copy});
  EXPECT_EQ(sorted(std::dynamic_pointer_cast<has::Alias>(copy)->Aliases()), sorted({"LAMP", "BRASS", other->UID()}));

  // Detached, it answers to no UID.
  t->Remove({alias});
  EXPECT_EQ(sorted(alias->Aliases()), sorted({"LAMP", "BRASS"}));
}

// Upper-casing covers letters outside ASCII, and duplicates are judged after it: three words in,
// two aliases out.
TEST(Alias, NewAliasUpperCasesAndKeepsEachWordOnce) {
  const auto alias = attr::NewAlias({"Élan", "lamp", "LAMP"});
  EXPECT_EQ(sorted(alias->Aliases()), sorted({"ÉLAN", "LAMP"}));
  EXPECT_EQ(alias->Dump().size(), 1u);
  EXPECT_TRUE(alias->Dump()[0].starts_with("  " + support::Address(alias) + " *attr.Alias 2 aliases: \""));
  const auto none = attr::NewAlias({});
  EXPECT_EQ(none->Dump()[0], "  " + support::Address(none) + " *attr.Alias 0 aliases: ");
}

// A Writing doubles as a description: it adds a fixed sentence saying that there is text, and the
// text itself comes from WritingText.
TEST(Writing, TextAndDescription) {
  const auto t = attr::NewThing();
  unmarshal(t, "WRITING", "Beware\n");
  EXPECT_EQ(attr::FindWriting(t)->WritingText(), "Beware\n");
  ASSERT_EQ(attr::FindAllDescription(t).size(), 1u);
  EXPECT_EQ(attr::FindAllDescription(t)[0]->DescriptionText(), "It has something written on it.");
}

TEST(Descriptive, DumpLines) {
  const auto name = attr::NewName("a \"big\" lamp");
  const auto description = attr::NewDescription("Line one.\nLine two.");
  const auto writing = attr::NewWriting("Ünïcode");
  const auto narrative = attr::NewNarrative();
  const auto start = attr::NewStart();
  const auto player = attr::NewPlayer({}, has::PromptStyle::kMarker);
  const auto alias = attr::NewAlias({"lamp"});
  struct Case {
    std::shared_ptr<has::Attribute> a;
    std::string want;
  };
  const Case cases[] = {
      {name, " *attr.Name \"a \\\"big\\\" lamp\""},
      {description, " *attr.Description \"Line one.\\nLine two.\""},
      {writing, " *attr.Writing \"Ünïcode\""},
      {narrative, " *attr.Narrative"},
      {start, " *attr.Start"},
      {player, " *attr.Player"},
      {alias, " *attr.Alias 1 aliases: \"LAMP\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.a->Dump(), std::vector<std::string>{"  " + support::Address(c.a) + c.want});
  }
  EXPECT_EQ(attr::FindName(nullptr)->Dump(), std::vector<std::string>{"  0x0 *attr.Name \"\""});
}

TEST(Start, PickIsUniformOverEveryLiveStart) {
  support::World w;
  // Other tests of this process may have registered starts too, but none of
  // them is attached to a thing with an inventory while this test runs.
  const auto a = w.Place("a");
  const auto b = w.Place("b");
  const auto c = attr::NewThing({attr::NewInventory()});
  std::map<std::shared_ptr<has::Inventory>, int> seen;
  for (const auto& t : {a, b, c}) {
    t->Add({attr::NewStart()});
    seen[attr::FindInventory(t)] = 0;
  }
  // A copied Start registers itself too; the detached original is no place.
  const auto d = attr::NewThing({attr::NewInventory()});
  d->Add({attr::NewStart()->Copy()});
  seen[attr::FindInventory(d)] = 0;
  // A start on a thing without an inventory, and one whose thing was freed.
  const auto flat = attr::NewThing({attr::NewStart()});
  const auto gone = attr::NewThing({attr::NewInventory(), attr::NewStart()});
  gone->Free();
  ASSERT_EQ(seen.size(), 4u);

  // Game entry has no Start of its own: the null one picks like any other.
  const auto picker = attr::NullStart();
  EXPECT_FALSE(picker->Found());
  for (int i = 0; i < 4000; ++i) {
    const auto inv = picker->Pick();
    ASSERT_NE(inv, nullptr);
    const auto it = seen.find(inv);
    ASSERT_NE(it, seen.end()) << "picked a start that is no place";
    ++it->second;
  }
  // With four starts and 4000 picks the standard deviation is about 27 (the root of 4000 × 1/4 ×
  // 3/4), so 700 lies some eleven deviations below the mean and chance alone will practically not
  // fail the test.
  for (const auto& [inv, n] : seen) EXPECT_GT(n, 700);  // 1000 expected each
  // The test still holds all four things, so the null Pick below shows that Free itself takes a
  // start out of the draw.
  for (const auto& t : {a, b, c, d}) t->Free();
  EXPECT_EQ(picker->Pick(), nullptr);  // no live start left
}

TEST(Player, WriteAppendsThePromptInOneCall) {
  struct Case {
    has::PromptStyle style;
    std::string want;
  };
  const Case cases[] = {
      {has::PromptStyle::kMarker, "hello\r\n\033[35m>"},
      {has::PromptStyle::kNone, "hello\r\n"},
      {static_cast<has::PromptStyle>(7), "hello\r\n"},  // any other value adds nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    auto writer = std::make_shared<support::FakeWriter>();
    const auto player = attr::NewPlayer(writer, c.style);
    const auto result = player->Write("hello\r\n");
    // One recorded entry means that text and prompt went out together, in a single call to the
    // writer. The count covers the prompt too: for the marker style 7 bytes of text and 6 of
    // prompt make 13.
    EXPECT_EQ(writer->Writes(), std::vector<std::string>{c.want});
    EXPECT_EQ(result.count, c.want.size());
    EXPECT_FALSE(result.error);
  }
}

TEST(Player, PromptStyleAndGoneWriter) {
  auto writer = std::make_shared<support::FakeWriter>();
  const auto player = attr::NewPlayer(writer, has::PromptStyle::kMarker);
  EXPECT_EQ(player->SetPromptStyle(has::PromptStyle::kNone), has::PromptStyle::kMarker);
  EXPECT_EQ(player->SetPromptStyle(has::PromptStyle::kMarker), has::PromptStyle::kNone);
  const auto copy = std::dynamic_pointer_cast<has::Player>(player->Copy());
  copy->Write("x");
  EXPECT_EQ(writer->Writes(), std::vector<std::string>{"x\033[35m>"});
  player->Free();
  EXPECT_EQ(player->Write("y").count, 0u);
  // This drops the test's own reference; that the writer is then gone shows that a player holds it
  // only weakly. A write to a gone writer counts 0 bytes and is no error.
  writer.reset();
  const auto gone = copy->Write("z");
  EXPECT_EQ(gone.count, 0u);
  EXPECT_FALSE(gone.error);
}

// A client with a map: takes room data and notes each location it is told of.
class MapWriter : public has::Writer {
 public:
  explicit MapWriter(bool map) : map_(map) {}
  has::WriteResult Write(std::string_view data) override {
    events.push_back("write " + std::string(data));
    return {data.size(), {}};
  }
  bool Supports(std::string_view package) override { return map_ && package == has::kRoomPackage; }
  void Located(const std::shared_ptr<has::Thing>& location) override {
    events.push_back("at " + attr::FindName(location)->NameText("?"));
  }
  std::vector<std::string> events;

 private:
  bool map_;
};

TEST(Player, AClientWithAMapHearsOfEachNewLocationBeforeTheText) {
  support::World w;
  const auto hall = w.Place("hall", true);
  const auto yard = w.Place("yard", true);
  auto map = std::make_shared<MapWriter>(true);
  auto plain = std::make_shared<MapWriter>(false);
  const auto bob = w.Named("Bob", {attr::NewInventory(), attr::NewPlayer(map, has::PromptStyle::kNone)});
  const auto ann = w.Named("Ann", {attr::NewInventory(), attr::NewPlayer(plain, has::PromptStyle::kNone)});
  const auto write = [](const std::shared_ptr<has::Thing>& t, std::string_view data) {
    attr::FindPlayer(t)->Write(data);
  };
  write(bob, "nowhere");
  support::World::Put(hall, bob);
  support::World::Put(hall, ann);
  write(bob, "entered");
  write(bob, "looked");
  attr::FindInventory(hall)->Move(bob, attr::FindInventory(yard));
  write(bob, "moved");
  attr::FindInventory(yard)->Remove(bob);
  write(bob, "quit");
  support::World::Put(hall, bob);
  write(bob, "back");
  // Located comes with the first write after a change of place, not with the change itself, and is
  // not repeated while Bob stays. While he is nowhere nothing is told; on his return the hall is
  // told again.
  EXPECT_EQ(map->events, (std::vector<std::string>{"write nowhere", "at hall", "write entered", "write looked",
                                                   "at yard", "write moved", "write quit", "at hall", "write back"}));
  // Ann stands in the hall too, but her writer's Supports answers false, so she gets text alone.
  write(ann, "entered");
  EXPECT_EQ(plain->events, std::vector<std::string>{"write entered"});
}

TEST(Player, VetoesJunkOnly) {
  support::World w;
  const auto bob = w.Named("Bob", {attr::NewPlayer({}, has::PromptStyle::kMarker)});
  const auto vetoes = attr::FindVetoes(bob);
  const auto junk = vetoes->Check({"JUNK", "ANYTHING"});
  ASSERT_NE(junk, nullptr);
  EXPECT_EQ(junk->Command(), "JUNK");
  EXPECT_EQ(junk->Message(), "You can't junk Bob!");
  EXPECT_EQ(vetoes->Check({"GET"}), nullptr);
  // Only the first word is looked at, and it has to be upper case already.
  EXPECT_EQ(vetoes->Check({"DROP", "JUNK"}), nullptr);
  EXPECT_EQ(vetoes->Check({"junk"}), nullptr);
  EXPECT_EQ(vetoes->Check({}), nullptr);

  // This thing holds nothing but a Player, so the veto must come from it, and without a Name the
  // message says Someone.
  const auto nameless = attr::NewThing({attr::NewPlayer({}, has::PromptStyle::kNone)});
  ASSERT_NE(attr::FindVetoes(nameless)->Check({"JUNK"}), nullptr);
  EXPECT_EQ(attr::FindVetoes(nameless)->Check({"JUNK"})->Message(), "You can't junk Someone!");
}

}  // namespace
