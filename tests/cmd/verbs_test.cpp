/*
 * Checks how rows of handlers, verbs, permitted use and gate become a lookup table, and how a gate
 * acts on a live command. The first tests feed small made-up rows to BuildVerbs and read back
 * either the command map or the error text. The next looks up verbs of the real table through
 * FindCommand. The last sends lines through cmd::Parse and cmd::Script while switching the setting
 * that a gate points to.
 */
#include "cmd/internal/verbs.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "cmd/cmd.hpp"
#include "config/debug.hpp"
#include "config/server.hpp"
#include "support/config.hpp"
#include "support/world.hpp"

namespace cmdtest {
namespace {

using cmd::internal::BuildVerbs;
using cmd::internal::Row;
using cmd::internal::Use;

// Two empty handlers are enough: they are never run here, only compared by address to see which
// row a verb came from.
void first(cmd::State&) {}
void second(cmd::State&) {}

TEST(VerbTable, ASoundTableUnderEveryVerbUpperCase) {
  const Row rows[] = {
      {first, {"look", "L"}},
      {second, {"$Poke"}, Use::kScripts},
      {first, {"#PEEK", "#p"}, Use::kOperators, &config::Debug.AllowDump},
  };
  // Five spellings in three rows give five entries, since each alias gets its own: LOOK, L, $POKE,
  // #PEEK and #P.
  const auto t = BuildVerbs(rows);
  ASSERT_EQ(t.error, "");
  EXPECT_EQ(t.commands.size(), 5u);
  // Looked up by its alias, the entry still carries the row's first verb as its name, in upper
  // case: "#p" leads to "#PEEK".
  const auto& p = t.commands.at("#P");
  EXPECT_EQ(p.run, first);
  EXPECT_EQ(p.use, Use::kOperators);
  EXPECT_EQ(p.gate, &config::Debug.AllowDump);
  EXPECT_EQ(p.gateKey, "Debug.AllowDump");
  EXPECT_EQ(p.name, "#PEEK");
  EXPECT_EQ(t.commands.at("$POKE").run, second);
  EXPECT_EQ(t.commands.at("L").gate, nullptr);
}

// What the rows make; the rows' verb lists live as long as the call.
cmd::internal::VerbTable built(std::initializer_list<Row> rows) { return BuildVerbs({rows.begin(), rows.size()}); }

// Each of these is a fault of the build, which start-up refuses to run with.
TEST(VerbTable, FaultsAreFoundBeforeAnyCommandRuns) {
  // Has the type a gate needs, but its address belongs to no setting, so no key such as
  // "Debug.AllowDump" can be found for it.
  const bool notASetting = true;
  const std::string disagrees =
      " disagrees with its row: verbs for scripts begin with \"$\", verbs for operators with \"#\", others with "
      "neither";
  // Entry i must yield message i of want, so add to both in the same place. Duplicates are found
  // after upper-casing, within a row as well as across rows: "GET" and "get" collide.
  const cmd::internal::VerbTable faulty[] = {
      built({{first, {"LOOK"}}, {second, {"look"}}}),
      built({{first, {"GET", "TAKE", "get"}}}),
      built({{first, {"$POKE"}}}),
      built({{first, {"$POKE", "POKE"}, Use::kScripts}}),
      built({{first, {"#PEEK"}, Use::kScripts}}),
      built({{first, {"#PEEK"}, Use::kOperators, &notASetting}}),
      built({{first, {"#PEEK"}, Use::kOperators, &config::Server.SetPermissions}}),
      built({{first, {}}}),
      built({{nullptr, {"LOOK"}}}),
  };
  const std::string want[] = {
      "\"LOOK\" is in the table twice",
      "\"GET\" is in the table twice",
      "\"$POKE\"" + disagrees,
      "\"POKE\"" + disagrees,
      "\"#PEEK\"" + disagrees,
      "the gate of \"#PEEK\" is no boolean setting",
      "the gate of \"#PEEK\" is no boolean setting",
      "a row has no handler or no verb",
      "a row has no handler or no verb",
  };
  static_assert(std::size(faulty) == std::size(want));
  for (std::size_t i = 0; i < std::size(faulty); ++i) {
    SCOPED_TRACE(want[i]);
    EXPECT_EQ(faulty[i].error, want[i]);
    // One fault empties the whole table: in the first case even the sound LOOK row is gone.
    EXPECT_TRUE(faulty[i].commands.empty());
  }
}

// The shipped table: what its rows' flags make of each verb.
TEST(VerbTable, TheServersRowsAndTheirFlags) {
  struct Case {
    std::string verb;
    Use use;
    const bool* gate;
  };
  const Case cases[] = {
      {"", Use::kPlayers, nullptr},
      {"\"", Use::kPlayers, nullptr},
      {"DOWN", Use::kPlayers, nullptr},
      {"$CLEANUP", Use::kScripts, nullptr},
      {"#DEBUG", Use::kOperators, &config::Debug.AllowDebug},
      {"#DUMP", Use::kOperators, &config::Debug.AllowDump},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb);
    const auto* found = cmd::internal::FindCommand(c.verb);
    // Ends the test here, as the lines below dereference the pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->use, c.use);
    EXPECT_EQ(found->gate, c.gate);
  }
  EXPECT_EQ(cmd::internal::FindCommand("look"), nullptr);  // the lookup is by upper-case verb
  EXPECT_EQ(cmd::internal::FindCommand("XYZZY"), nullptr);
}

// Tests here write to the global config::Debug and do not put it back by hand; that is left to the
// member.
class Gates : public support::WorldTest {
 protected:
  const support::ScopedConfig restore_;
};

// The gate holds for scripted lines too, and the handler never runs: a dump
// with the gate open answers with the thing's lines.
TEST_F(Gates, AClosedGateRefusesPlayersAndScriptsAlike) {
  const auto room = Room("a room", "A room.");
  const auto bob = NewPlayer("Bob", room);
  Put(room, Item("a flask", {"FLASK"}));
  config::Debug.AllowDump = false;
  const std::string refusal = support::Prompted(
      "\033[31m#DUMP command is not available. Server not running with configuration option Debug.AllowDump=true\n");
  // The verb comes back in upper case even when the command is refused, so only the output tells a
  // refusal from a run.
  EXPECT_EQ(cmd::Parse(bob.thing, "#dump flask"), "#DUMP");
  EXPECT_EQ(bob.out->Take(), std::vector<std::string>{refusal});
  EXPECT_EQ(cmd::Script(bob.thing, "#dump flask"), "#DUMP");
  EXPECT_EQ(bob.out->Take(), std::vector<std::string>{refusal});

  // The table holds the setting's address, not its value, so the change counts from the next
  // command without a rebuild.
  config::Debug.AllowDump = true;
  cmd::Parse(bob.thing, "#dump flask");
  const auto opened = bob.out->Take();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("*attr.Thing"), std::string::npos) << opened[0];
}

}  // namespace
}  // namespace cmdtest
