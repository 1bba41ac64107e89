#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "attr/attr.hpp"
#include "harness.hpp"
#include "recordjar/decode/decode.hpp"
#include "recordjar/jar.hpp"
#include "text/fold.hpp"
#include "text/title.hpp"
#include "text/unicode.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kZones = fs::path(HEARTH_SOURCE_DIR) / "data" / "zones";

// A data directory holding the default world's zone files.
struct DefaultWorld : DataDir {
  DefaultWorld() {
    for (const auto& entry : fs::directory_iterator(kZones)) {
      fs::copy_file(entry.path(), Path() / "zones" / entry.path().filename());
    }
  }
};

std::string wire(const std::string& delivery) { return Delivered(delivery); }

std::string ask(Client& c, std::string_view line) {
  c.Line(line);
  return c.ReadUntil(kPrompt);
}

TEST(World, WithoutZoneFilesEveryoneEntersTheVoid) {
  DataDir data;
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Finished loading 1 zones."));
  Client c(server.Port());
  EXPECT_EQ(EnterWorld(c, "Vera"),
            wire("\033[36mThe Void\033[0m\nYou are in a dark void. Around you nothing. No stars, no light, "
                 "no heat and no sound.\n\n\033[36mYou can see no immediate exits from here.\n"));
  EXPECT_EQ(ask(c, "examine the void"), wire("\033[31mYou try to examine the void but there is nothing to examine.\n"));
  // The void has no exits at all.
  EXPECT_EQ(ask(c, "north"), wire("\033[33mYou can't see anywhere to go from here.\n"));
}

// The default world as its files describe it: locations and things by zone and
// reference, where each thing is placed, the doors, and the start locations.
struct Thing {
  std::string name;
  std::vector<std::string> aliases;
  bool narrative = false;
  std::string writing;
  std::map<std::string, std::string> vetoes;  // command -> message
  std::optional<has::Direction> door;         // the exit it blocks
  bool open = false;                          // a door that starts open
  // The longest a timer can take (AFTER plus JITTER), when the thing has one.
  std::optional<logging::Duration> reset, cleanup;
};

struct Location {
  std::string title;
  std::string description;
  std::map<std::string, std::string> exits;     // direction word -> "ZONE/REF"
  std::map<has::Direction, std::string> doors;  // blocked direction -> the door's "ZONE/REF"
  std::vector<std::string> things;              // "ZONE/REF" of each copy placed here
  std::map<std::string, std::string> vetoes;    // command -> message
  bool start = false;
};

struct WorldMap {
  std::map<std::string, Location> locations;   // "ZONE/REF" -> location
  std::map<std::string, Thing> things;         // "ZONE/REF" -> thing
  std::map<std::string, std::string> byTitle;  // title -> "ZONE/REF"

  static WorldMap Read(const fs::path& dir) {
    namespace decode = recordjar::decode;
    WorldMap w;
    std::map<std::string, std::vector<std::string>> placedIn;  // thing -> locations
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".zam") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const auto jar = recordjar::Read(in, "description");
      std::string zone = "?";
      for (const auto& r : jar) {
        const auto field = [&r](const char* name) { return r.contains(name) ? r.at(name) : std::string(); };
        if (r.contains("ZONE")) {
          zone = decode::Keyword(r.at("REF"));
          continue;
        }
        if (!r.contains("REF")) continue;
        const std::string key = zone + "/" + decode::Keyword(r.at("REF"));
        std::map<std::string, std::string> vetoes;
        for (const auto& [cmd, msg] : decode::KeyedStringList(field("VETOES"))) vetoes[cmd] = msg;
        if (!r.contains("EXITS")) {
          Thing& t = w.things[key];
          t.name = field("NAME");
          t.aliases = decode::KeywordList(field("ALIAS") + " " + field("ALIASES"));
          t.narrative = r.contains("NARRATIVE");
          t.writing = field("WRITING");
          t.vetoes = vetoes;
          if (r.contains("DOOR")) {
            t.door = has::Direction::kNorth;
            for (const auto& [k, v] : decode::PairList(r.at("DOOR"))) {
              if (k == "EXIT") t.door = attr::NormalizeDirection(v).direction;
              if (k == "OPEN") t.open = decode::Boolean(v);
            }
          }
          t.reset = Longest(r, "RESET");
          t.cleanup = Longest(r, "CLEANUP");
          for (const auto& l : decode::KeywordList(field("LOCATION"))) placedIn[key].push_back(zone + "/" + l);
          continue;
        }
        Location& l = w.locations[key];
        l.title = text::TitleFirst(field("NAME"));
        l.description = field("DESCRIPTION");
        l.vetoes = vetoes;
        l.start = r.contains("START");
        for (const auto& [dir, to] : decode::PairList(r.at("EXITS"))) {
          if (!to.empty()) l.exits[dir] = zone + "/" + to;
        }
        for (const auto& [dir, target] : decode::PairList(field("ZONELINKS"))) {
          const auto pairs = decode::PairList(target);
          if (!pairs.empty() && !pairs[0][1].empty()) l.exits[dir] = pairs[0][0] + "/" + pairs[0][1];
        }
        for (const auto& t : decode::KeywordList(field("INVENTORY"))) placedIn[zone + "/" + t].push_back(key);
        w.byTitle[l.title] = key;
      }
    }
    // Copies in locations (not in containers), and each door's far side.
    for (const auto& [thing, places] : placedIn) {
      for (const auto& where : places) {
        if (!w.locations.contains(where)) continue;
        w.locations[where].things.push_back(thing);
        const auto& door = w.things[thing].door;
        if (!door) continue;
        w.locations[where].doors[*door] = thing;
        const std::string far = w.LeadsTo(where, *door);
        if (w.locations.contains(far)) {
          w.locations[far].doors[attr::Opposite(*door)] = thing;
          w.locations[far].things.push_back(thing);
        }
      }
    }
    return w;
  }

  // AFTER plus JITTER of a timer field; nothing without the field.
  static std::optional<logging::Duration> Longest(const recordjar::Record& r, const char* name) {
    if (!r.contains(name)) return std::nullopt;
    logging::Duration d{};
    for (const auto& [k, v] : recordjar::decode::PairList(r.at(name))) {
      if (k == "AFTER" || k == "JITTER") d += recordjar::decode::Duration(v);
    }
    return d;
  }

  // Where location's exit in direction d leads; "" for none.
  std::string LeadsTo(const std::string& location, has::Direction d) const {
    for (const auto& [dir, to] : locations.at(location).exits) {
      const auto n = attr::NormalizeDirection(dir);
      if (n.Ok() && n.direction == d) return to;
    }
    return "";
  }

  // The directions of a shortest walk from one location to another.
  std::vector<std::string> Route(const std::string& from, const std::string& to) const {
    std::map<std::string, std::pair<std::string, std::string>> came;  // place -> (previous, direction)
    std::deque<std::string> queue{from};
    came[from] = {"", ""};
    while (!queue.empty()) {
      const auto here = queue.front();
      queue.pop_front();
      if (here == to) break;
      for (const auto& [dir, next] : locations.at(here).exits) {
        if (!came.contains(next) && locations.contains(next)) {
          came[next] = {here, dir};
          queue.push_back(next);
        }
      }
    }
    std::vector<std::string> route;
    if (!came.contains(to)) return route;
    for (std::string at = to; at != from; at = came[at].first) route.insert(route.begin(), came[at].second);
    return route;
  }
};

// The directions a location's description sends a player: every compass word,
// "up" and "down" and their -ward and -stairs forms, as whole words.
std::set<has::Direction> namedDirections(std::string_view description) {
  static const std::map<std::string, std::string> kWords = {
      {"north", "north"},
      {"northward", "north"},
      {"northwards", "north"},
      {"northeast", "northeast"},
      {"north-east", "northeast"},
      {"east", "east"},
      {"eastward", "east"},
      {"eastwards", "east"},
      {"southeast", "southeast"},
      {"south-east", "southeast"},
      {"south", "south"},
      {"southward", "south"},
      {"southwards", "south"},
      {"southwest", "southwest"},
      {"south-west", "southwest"},
      {"west", "west"},
      {"westward", "west"},
      {"westwards", "west"},
      {"northwest", "northwest"},
      {"north-west", "northwest"},
      {"up", "up"},
      {"upward", "up"},
      {"upwards", "up"},
      {"upstairs", "up"},
      {"down", "down"},
      {"downward", "down"},
      {"downwards", "down"},
      {"downstairs", "down"},
  };
  std::set<has::Direction> named;
  std::string word;
  const auto flush = [&] {
    if (const auto it = kWords.find(word); it != kWords.end()) {
      named.insert(attr::NormalizeDirection(text::Upper(it->second)).direction);
    }
    word.clear();
  };
  for (const char c : description) {
    if (std::isalpha(static_cast<unsigned char>(c)) || (c == '-' && !word.empty())) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      flush();
    }
  }
  flush();
  return named;
}

TEST(World, DirectionWordsOfDescriptions) {
  using D = has::Direction;
  struct Case {
    std::string_view text;
    std::set<has::Direction> want;
  };
  const Case cases[] = {
      {"The bridge lies to the south, and a lane leads north.", {D::kNorth, D::kSouth}},
      {"A stair climbs UP; the way back down is steep.", {D::kUp, D::kDown}},
      {"The track begins northward; to the north-west, a wall.", {D::kNorth, D::kNorthwest}},
      {"Downstream, a southern wind, and no easting.", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(namedDirections(c.text), c.want);
  }
}

// What a player finds on arrival, and where every exit a description names
// leads: each location names the ways out it has, and only those; every
// scenery thing refuses GET with a message of its own.
TEST(World, TheDefaultWorldSaysWhatItHas) {
  const WorldMap world = WorldMap::Read(kZones);
  int starts = 0;
  for (const auto& [key, l] : world.locations) {
    SCOPED_TRACE(key);
    std::set<has::Direction> exits;
    for (const auto& [dir, to] : l.exits) exits.insert(attr::NormalizeDirection(dir).direction);
    const auto named = namedDirections(l.description);
    for (const auto d : named) EXPECT_TRUE(exits.contains(d)) << "names " << attr::DirectionName(d);
    for (const auto d : exits) EXPECT_TRUE(named.contains(d)) << "does not name " << attr::DirectionName(d);
    // A newcomer starts where something to read says what can be done.
    if (l.start) {
      ++starts;
      EXPECT_TRUE(std::any_of(l.things.begin(), l.things.end(), [&](const std::string& t) {
        return world.things.at(t).writing.find("COMMANDS") != std::string::npos;
      }));
    }
  }
  EXPECT_GE(starts, 1);
  // A door answers vetoes itself: a thing asks only one veto holder, and
  // which of a door and a VETOES field comes first is not fixed.
  for (const auto& [key, t] : world.things) {
    if (t.door) {
      EXPECT_TRUE(t.vetoes.empty()) << key;
    } else if (t.narrative) {
      EXPECT_TRUE(t.vetoes.contains("GET")) << key;
    }
  }
}

// Whatever a player can carry off comes back: dropped anywhere (QUIT drops
// everything), it is cleaned up, and its reset brings it home, all within
// minutes. A JUNK veto would stop the clean-up of the thing and of whatever
// holds it, and a location that vetoes DROP keeps what a quitting player had.
TEST(World, EverythingThatCanBeCarriedFindsItsWayHome) {
  using namespace std::chrono_literals;
  const WorldMap world = WorldMap::Read(kZones);
  int portable = 0;
  for (const auto& [key, t] : world.things) {
    if (t.narrative || t.vetoes.contains("GET")) continue;
    SCOPED_TRACE(key);
    ++portable;
    EXPECT_FALSE(t.vetoes.contains("JUNK"));
    EXPECT_FALSE(t.vetoes.contains("DROP"));
    ASSERT_TRUE(t.reset && t.cleanup);
    EXPECT_LE(*t.reset + *t.cleanup, 10min);
  }
  EXPECT_GE(portable, 20);
  for (const auto& [key, l] : world.locations) EXPECT_FALSE(l.vetoes.contains("DROP")) << key;
}

// The first delivery for which done answers true, passing over a few others
// (the world's own doings, others' moves); what arrived last when none does.
template <class Done>
std::string deliveryThat(Client& c, Done done) {
  std::string d = c.ReadUntil(kPrompt);
  for (int i = 0; i < 5 && !done(d); ++i) d = c.ReadUntil(kPrompt);
  return d;
}

// The first delivery containing text, passing over up to a few others that show
// what other players did meanwhile; what arrived last when none does.
std::string deliveryWith(Client& c, std::string_view text) {
  return deliveryThat(c, [text](const std::string& d) { return d.find(text) != std::string::npos; });
}

// Text without its folding: line ends and blanks are where the folding chose.
std::string squashed(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c != ' ' && c != '\r' && c != '\n') out += c;
  }
  return out;
}

bool says(const std::string& delivery, std::string_view text) {
  return squashed(delivery).find(squashed(text)) != std::string::npos;
}

// The title at the top of a location's description.
std::string titleOf(const std::string& view) {
  const auto start = view.find("\033[36m");
  const auto end = view.find("\033[0m", start);
  if (start == std::string::npos || end == std::string::npos) return "";
  return view.substr(start + 5, end - start - 5);
}

// Takes c one step from at in direction dir, opening a door on the way; fails
// the test when it does not arrive where the map says.
void step(Client& c, const WorldMap& world, std::string& at, const std::string& dir) {
  const Location& here = world.locations.at(at);
  const std::string next = here.exits.at(dir);
  if (const auto door = here.doors.find(attr::NormalizeDirection(dir).direction); door != here.doors.end()) {
    // Just before the step: a door swings back only a minute or more after
    // it was changed.
    c.Line("open " + world.things.at(door->second).aliases.front());
    deliveryThat(c, [](const std::string& d) { return says(d, "You open ") || says(d, " is already open."); });
  }
  c.Line(dir);
  // Skip what others' doings showed in between: only a view has a title.
  const std::string view = deliveryThat(c, [](const std::string& d) { return !titleOf(d).empty(); });
  ASSERT_EQ(titleOf(view), world.locations.at(next).title) << "going " << dir << " from " << at;
  at = next;
}

// Walks c from wherever it stands to the location key.
void walk(Client& c, const WorldMap& world, std::string& at, const std::string& to) {
  for (const auto& dir : world.Route(at, to)) {
    step(c, world, at, dir);
    if (::testing::Test::HasFatalFailure()) return;
  }
  ASSERT_EQ(at, to);
}

TEST(World, TheDefaultWorldLoadsCleanlyAndJoinsItsZones) {
  const DefaultWorld data;
  const WorldMap world = WorldMap::Read(data.Path() / "zones");
  ASSERT_GE(world.locations.size(), 20u);

  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Finished loading 2 zones."));
  // Loading says what it does and nothing else: no warning of any kind.
  const std::regex expected(
      R"((Loading zones|Searching for zones matching: .*|Loading \S+\.zam: .*|Loaded \S+\.zam: .*|  [A-Z][a-z]+( [a-z(A-Z)]+)*|Finished loading 2 zones\.))");
  bool loading = false;
  for (const auto& m : server.Messages()) {
    if (m == "Loading zones") loading = true;
    if (loading) {
      EXPECT_TRUE(std::regex_match(m, expected)) << m;
    }
    if (m.starts_with("Finished loading")) break;
  }

  Client ann(server.Port());
  Client bob(server.Port());
  std::string annAt = world.byTitle.at(titleOf(EnterWorld(ann, "Ann")));
  std::string bobAt = world.byTitle.at(titleOf(EnterWorld(bob, "Bob")));

  // Both walk to the village green, then over the zone link to the moor, and meet.
  walk(ann, world, annAt, "KINDLEWICK/GREEN");
  walk(ann, world, annAt, "BRACKENRISE/HUT");
  walk(bob, world, bobAt, "BRACKENRISE/HUT");
  ann.Line("look");
  EXPECT_NE(deliveryWith(ann, "You see Bob here.").find("You see Bob here."), std::string::npos);
  bob.Line("say Well met on the moor");
  EXPECT_EQ(deliveryWith(bob, "You say:"), wire("\033[32mYou say: Well met on the moor\n"));
  EXPECT_EQ(deliveryWith(ann, "Bob says:"), wire("\033[0m\n\033[33mBob says: Well met on the moor\n"));
  // And back down into the village together.
  walk(ann, world, annAt, "KINDLEWICK/GREEN");
  ann.Line("who");
  EXPECT_NE(deliveryWith(ann, "other player").find("There is currently 1 other player."), std::string::npos);
}

// A newcomer arrives where the notice is, then walks every exit of both zones,
// through the doors, and at each place finds every thing there by each of its
// names; scenery refuses to be picked up with a message of its own.
TEST(World, WalkingEveryExitAndFindingEveryThing) {
  const DefaultWorld data;
  const WorldMap world = WorldMap::Read(data.Path() / "zones");
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Finished loading 2 zones."));
  Client ann(server.Port());
  const std::string first = EnterWorld(ann, "Ann");
  ASSERT_TRUE(world.byTitle.contains(titleOf(first))) << first;
  std::string at = world.byTitle.at(titleOf(first));
  EXPECT_TRUE(world.locations.at(at).start);

  std::set<std::string> looked;
  const auto lookAround = [&] {
    if (!looked.insert(at).second) return;
    for (const auto& key : world.locations.at(at).things) {
      const Thing& t = world.things.at(key);
      SCOPED_TRACE(at + " " + key);
      for (const auto& alias : t.aliases) {
        ann.Line("examine " + alias);
        const auto veto = t.vetoes.find("EXAMINE");
        const std::string want = veto != t.vetoes.end() ? veto->second : "You examine " + t.name + ".";
        EXPECT_TRUE(says(deliveryThat(ann, [&](const std::string& d) { return says(d, want); }), want)) << alias;
      }
      if (t.narrative) {
        ann.Line("get " + t.aliases.front());
        const auto veto = t.vetoes.find("GET");
        const std::string refusal =
            veto != t.vetoes.end() ? veto->second : "For some reason you cannot get " + t.name + ".";
        EXPECT_TRUE(says(deliveryThat(ann, [&](const std::string& d) { return says(d, refusal); }), refusal));
      }
    }
  };
  int exits = 0;
  for (const auto& [from, l] : world.locations) {
    for (const auto& [dir, to] : l.exits) {
      walk(ann, world, at, from);
      if (HasFatalFailure()) return;
      lookAround();
      step(ann, world, at, dir);
      if (HasFatalFailure()) return;
      lookAround();
      ++exits;
    }
  }
  EXPECT_EQ(looked.size(), world.locations.size());
  EXPECT_GE(exits, 50);
}

}  // namespace
}  // namespace e2e
