#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>

#include "attr/attr.hpp"
#include "harness.hpp"
#include "recordjar/decode/decode.hpp"
#include "recordjar/jar.hpp"
#include "text/fold.hpp"
#include "text/title.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Plays one account from creation into the world; returns what entering showed.
std::string enterWorld(Client& c, const std::string& name) {
  c.ReadUntil(kPrompt);
  for (const std::string& line : {std::string(), "account of " + name, std::string("the password"),
                                  std::string("the password"), name, std::string("m")}) {
    c.Line(line);
    c.ReadUntil(kPrompt);
  }
  c.Line("1");
  return c.ReadUntil(kPrompt);
}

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
  EXPECT_EQ(enterWorld(c, "Vera"),
            wire("\033[36mThe Void\033[0m\nYou are in a dark void. Around you nothing. No stars, no light, "
                 "no heat and no sound.\n\n\033[36mYou can see no immediate exits from here.\n"));
  EXPECT_EQ(ask(c, "examine the void"), wire("\033[31mYou try to examine the void but there is nothing to examine.\n"));
  // The void has no exits at all.
  EXPECT_EQ(ask(c, "north"), wire("\033[33mYou can't see anywhere to go from here.\n"));
}

// The default world as its files describe it: locations by zone and reference,
// their titles and exits, and the start locations.
struct Location {
  std::string title;
  std::map<std::string, std::string> exits;  // direction word -> "ZONE/REF"
};

struct WorldMap {
  std::map<std::string, Location> locations;   // "ZONE/REF" -> location
  std::map<std::string, std::string> byTitle;  // title -> "ZONE/REF"

  static WorldMap Read(const fs::path& dir) {
    namespace decode = recordjar::decode;
    WorldMap w;
    // Doors (by zone and reference): the direction they block and whether they
    // start open; and where each thing is placed.
    std::map<std::string, std::pair<has::Direction, bool>> doors;
    std::map<std::string, std::vector<std::string>> placedIn;  // "ZONE/REF" of a thing -> locations
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".zam") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const auto jar = recordjar::Read(in, "description");
      std::string zone = "?";
      for (const auto& r : jar) {
        if (r.contains("ZONE")) {
          zone = decode::Keyword(r.at("REF"));
          continue;
        }
        if (!r.contains("REF")) continue;
        const std::string key = zone + "/" + decode::Keyword(r.at("REF"));
        if (r.contains("DOOR")) {
          has::Direction d = has::Direction::kNorth;
          bool open = false;
          for (const auto& [k, v] : decode::PairList(r.at("DOOR"))) {
            if (k == "EXIT") d = attr::NormalizeDirection(v).direction;
            if (k == "OPEN") open = v == "TRUE" || v == "T" || v == "1";
          }
          doors[key] = {d, open};
        }
        if (!r.contains("EXITS")) {
          if (r.contains("LOCATION")) {
            for (const auto& l : decode::KeywordList(r.at("LOCATION"))) placedIn[key].push_back(zone + "/" + l);
          }
          continue;
        }
        Location& l = w.locations[key];
        l.title = text::TitleFirst(r.contains("NAME") ? r.at("NAME") : "");
        for (const auto& [dir, to] : decode::PairList(r.at("EXITS"))) {
          if (!to.empty()) l.exits[dir] = zone + "/" + to;
        }
        if (r.contains("ZONELINKS")) {
          for (const auto& [dir, target] : decode::PairList(r.at("ZONELINKS"))) {
            const auto pairs = decode::PairList(target);
            if (!pairs.empty() && !pairs[0][1].empty()) l.exits[dir] = pairs[0][0] + "/" + pairs[0][1];
          }
        }
        if (r.contains("INVENTORY")) {
          for (const auto& t : decode::KeywordList(r.at("INVENTORY"))) placedIn[zone + "/" + t].push_back(key);
        }
        w.byTitle[l.title] = key;
      }
    }
    // A closed door takes its exit out of the walks, on both of its sides.
    for (const auto& [door, setting] : doors) {
      const auto [direction, open] = setting;
      if (open) continue;
      for (const auto& where : placedIn[door]) {
        if (!w.locations.contains(where)) continue;
        const std::string far = w.Block(where, direction);
        if (w.locations.contains(far)) w.Block(far, attr::Opposite(direction));
      }
    }
    return w;
  }

  // Removes the exits of location in direction d; returns where they led.
  std::string Block(const std::string& location, has::Direction d) {
    std::string led;
    auto& exits = locations.at(location).exits;
    for (auto it = exits.begin(); it != exits.end();) {
      const auto n = attr::NormalizeDirection(it->first);
      if (n.Ok() && n.direction == d) {
        led = it->second;
        it = exits.erase(it);
      } else {
        ++it;
      }
    }
    return led;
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

// The first delivery containing text, passing over up to a few others that show
// what other players did meanwhile; what arrived last when none does.
std::string deliveryWith(Client& c, std::string_view text) {
  std::string d = c.ReadUntil(kPrompt);
  for (int i = 0; i < 5 && d.find(text) == std::string::npos; ++i) d = c.ReadUntil(kPrompt);
  return d;
}

// The title at the top of a location's description.
std::string titleOf(const std::string& view) {
  const auto start = view.find("\033[36m");
  const auto end = view.find("\033[0m", start);
  if (start == std::string::npos || end == std::string::npos) return "";
  return view.substr(start + 5, end - start - 5);
}

// Walks c from wherever it stands to the location key; fails the test on a
// step that does not arrive where the map says it should.
void walk(Client& c, const WorldMap& world, std::string& at, const std::string& to) {
  for (const auto& dir : world.Route(at, to)) {
    const std::string next = world.locations.at(at).exits.at(dir);
    c.Line(dir);
    // Skip what others' doings showed in between: only a view has a title.
    std::string view = c.ReadUntil(kPrompt);
    for (int i = 0; i < 5 && titleOf(view).empty(); ++i) view = c.ReadUntil(kPrompt);
    ASSERT_EQ(titleOf(view), world.locations.at(next).title) << "going " << dir << " from " << at;
    at = next;
  }
  ASSERT_EQ(at, to);
}

TEST(World, TheDefaultWorldLoadsCleanlyAndJoinsItsZones) {
  const fs::path zones = fs::path(HEARTH_SOURCE_DIR) / "data" / "zones";
  DataDir data;
  for (const auto& entry : fs::directory_iterator(zones)) {
    fs::copy_file(entry.path(), data.Path() / "zones" / entry.path().filename());
  }
  const WorldMap world = WorldMap::Read(zones);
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
  std::string annAt = world.byTitle.at(titleOf(enterWorld(ann, "Ann")));
  std::string bobAt = world.byTitle.at(titleOf(enterWorld(bob, "Bob")));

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

}  // namespace
}  // namespace e2e
