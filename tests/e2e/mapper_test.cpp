#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "texts.hpp"

// What a MUD client's mapper learns: each room's place on the map hearth-map
// draws, its kind of place, its doors, and a door's change as it happens.
namespace e2e {
namespace {

using namespace std::string_literals;

constexpr std::string_view kGrounds = R"(Zone: Mapper Grounds
Ref: MAP
Environment: Forest
%%
Ref: HALL
Name: the great hall
Start:
Environment: Indoors
Exits: N>YARD E>SHED

A long hall.
%%
Ref: YARD
Name: the yard
Exits: S>HALL E>GATE

A muddy yard.
%%
Ref: SHED
Name: the shed
Exits: W>HALL

A shed.
%%
Ref: GATE
Name: the gate
Exits: W>YARD

A gate.
%%
Ref: SHEDDOOR
Name: the shed door
Alias: DOOR
Narrative:
Location: HALL
Door: EXIT=E

A plank door.
%%
)";

const std::string kPromptGA = std::string(kPrompt) + "\xff\xf9";

std::string subnegotiation(unsigned char option, std::string_view payload) {
  return "\xff\xfa"s + static_cast<char>(option) + std::string(payload) + "\xff\xf0";
}

// The JSON of every Room.Info in bytes, in order.
std::vector<nlohmann::json> roomInfos(const std::string& bytes) {
  std::vector<nlohmann::json> found;
  const std::string start = "\xff\xfa\xc9Room.Info ";
  for (auto at = bytes.find(start); at != std::string::npos; at = bytes.find(start, at + 1)) {
    const auto from = at + start.size();
    found.push_back(nlohmann::json::parse(bytes.substr(from, bytes.find("\xff\xf0", from) - from)));
  }
  return found;
}

class MapperE2E : public ::testing::Test {
 protected:
  MapperE2E() : data_("Telnet.Negotiate: true\n") { data_.Write("zones/grounds.zam", kGrounds); }
  void SetUp() override {
    server_ = std::make_unique<Server>(std::vector<std::string>{data_.ConfigPath().string()});
    ASSERT_TRUE(server_->WaitForLine("Finished loading 1 zones."));
  }

  // A mapper in the world at the hall; what entering showed.
  std::unique_ptr<Client> enter(const std::string& name, std::string* seen) {
    auto c = std::make_unique<Client>(server_->Port());
    c->ReadUntil(kPromptGA);
    c->Send("\xff\xfd\xc9" + subnegotiation(201, "Core.Supports.Set [\"Room 1\", \"Char 1\"]"));
    for (const std::string& line : {""s, "the account of " + name, "a secret word"s, "a secret word"s, name, "f"s}) {
      say(*c, line);
    }
    *seen = say(*c, "1");
    return c;
  }
  static std::string say(Client& c, std::string_view line) {
    c.Line(line);
    return c.ReadUntil(kPromptGA);
  }

  DataDir data_;
  std::unique_ptr<Server> server_;
};

TEST_F(MapperE2E, RoomsCarryTheirPlaceKindAndDoors) {
  std::string seen;
  auto ann = enter("Ann", &seen);
  // The character's name once, on entering.
  EXPECT_NE(seen.find(subnegotiation(201, R"(Char.Base {"name":"Ann"})")), std::string::npos) << seen;
  auto infos = roomInfos(seen);
  ASSERT_EQ(infos.size(), 1u) << seen;
  EXPECT_EQ(infos[0]["environment"], "Indoors");
  EXPECT_EQ(infos[0]["doors"], nlohmann::json::parse(R"({"e":"closed"})"));
  std::map<std::string, std::string> coords{{"HALL", infos[0]["coords"]}};

  infos = roomInfos(say(*ann, "north"));
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0]["environment"], "Forest");  // the zone's, named in its header
  EXPECT_EQ(infos[0]["doors"], nlohmann::json::object());
  coords["YARD"] = infos[0]["coords"];
  infos = roomInfos(say(*ann, "east"));
  ASSERT_EQ(infos.size(), 1u);
  coords["GATE"] = infos[0]["coords"];
  say(*ann, "west");
  say(*ann, "south");
  say(*ann, "open door");
  infos = roomInfos(say(*ann, "east"));
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0]["doors"], nlohmann::json::parse(R"({"w":"open"})"));  // the door's other side
  coords["SHED"] = infos[0]["coords"];

  // The same places as hearth-map draws: its boxes stand a cell apart for every
  // step between the rooms (200 across, 110 down, rows growing southwards).
  const std::string command = std::string(HEARTH_BINARY_DIR) + "/hearth-map " + data_.Path().string() + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> map(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_NE(map, nullptr);
  std::string svg;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, map.get())) > 0;) svg.append(buf, n);
  const auto box = [&svg](const std::string& ref) {
    const auto at = svg.find("id=\"room-MAP-" + ref + "\"");
    const auto rect = svg.find("<rect class=\"box\" x=\"", at);
    const auto x = std::stod(svg.substr(rect + 21));
    const auto y = std::stod(svg.substr(svg.find("y=\"", rect) + 3));
    return std::pair(x, y);
  };
  const auto cell = [&coords](const std::string& ref) {
    int area = 0, x = 0, y = 0, z = 0;
    EXPECT_EQ(std::sscanf(coords[ref].c_str(), "%d,%d,%d,%d", &area, &x, &y, &z), 4) << coords[ref];
    EXPECT_EQ(area, 1);
    EXPECT_EQ(z, 0);
    return std::pair(x, y);
  };
  const auto [hallX, hallY] = box("HALL");
  const auto [hallCol, hallNorth] = cell("HALL");
  for (const std::string ref : {"YARD", "GATE", "SHED"}) {
    SCOPED_TRACE(ref);
    const auto [x, y] = box(ref);
    const auto [col, north] = cell(ref);
    EXPECT_EQ(x - hallX, 200.0 * (col - hallCol));
    EXPECT_EQ(y - hallY, -110.0 * (north - hallNorth));
  }
  // Pinned: the hall where the map grows from, the yard north of it.
  EXPECT_EQ(coords["HALL"], "1,0,-1,0");
  EXPECT_EQ(coords["YARD"], "1,0,0,0");
  EXPECT_EQ(coords["GATE"], "1,1,0,0");
  EXPECT_EQ(coords["SHED"], "1,1,-1,0");
}

// A door that opens or closes tells the maps on both sides at once.
TEST_F(MapperE2E, ADoorsChangeReachesEveryMapThatSeesIt) {
  std::string seen;
  auto ann = enter("Ann", &seen);
  auto bob = enter("Bob", &seen);
  ann->ReadUntil(kPromptGA);  // Bob's arrival
  auto infos = roomInfos(say(*ann, "open door"));
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0]["doors"], nlohmann::json::parse(R"({"e":"open"})"));
  infos = roomInfos(bob->ReadUntil(kPromptGA));
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0]["doors"], nlohmann::json::parse(R"({"e":"open"})"));

  say(*bob, "east");
  ann->ReadUntil(kPromptGA);  // Bob leaves
  infos = roomInfos(say(*ann, "close door"));
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0]["doors"], nlohmann::json::parse(R"({"e":"closed"})"));
  infos = roomInfos(bob->ReadUntil(kPromptGA));
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0]["doors"], nlohmann::json::parse(R"({"w":"closed"})"));
  // Nothing changed for a look: no Room.Info.
  EXPECT_TRUE(roomInfos(say(*bob, "look")).empty());
}

// A reload lays the map out again: a room that came with it has its place, and
// the rooms that were replaced keep theirs.
TEST_F(MapperE2E, AReloadPlacesTheRoomsItBrings) {
  std::string seen;
  auto ann = enter("Ann", &seen);
  say(*ann, "north");
  ASSERT_EQ(roomInfos(say(*ann, "east"))[0]["coords"], "1,1,0,0");  // the gate

  std::string grounds(kGrounds);
  const std::string gate = "Exits: W>YARD\n\nA gate.\n%%\n";
  ASSERT_NE(grounds.find(gate), std::string::npos);
  grounds.replace(grounds.find(gate), gate.size(),
                  "Exits: W>YARD E>BARN\n\nA gate.\n%%\nRef: BARN\nName: the barn\nExits: W>GATE\n\nA barn.\n%%\n");
  data_.Write("zones/grounds.zam", grounds);
  server_->Signal(SIGHUP);
  ann->ReadUntil("The world shifts and settles around you.");
  ann->ReadUntil(kPromptGA);
  // The map is laid out again just after the swap that moved Ann.
  ASSERT_TRUE(server_->WaitForLine("Reloaded the zones: "));

  auto infos = roomInfos(say(*ann, "east"));
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0]["coords"], "1,2,0,0");
  infos = roomInfos(say(*ann, "west"));
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0]["coords"], "1,1,0,0");
}

}  // namespace
}  // namespace e2e
