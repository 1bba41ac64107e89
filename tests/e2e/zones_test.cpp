#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "harness.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

using ::testing::Contains;

// A zone whose room holds one box of ten boxes of ten boxes ..., ten levels
// deep: ten thousand million things from a file of a few hundred bytes.
std::string fanOut() {
  std::string out = "Zone: Boxes\nRef: BOXES\n%%\nRef: ROOM\nName: the box room\nExits:\nInventory: L0\n%%\n";
  for (int i = 0; i < 10; ++i) {
    out += "Ref: L" + std::to_string(i) + "\nName: a box\nAlias: BOX\n";
    if (i < 9) {
      out += "Inventory:";
      for (int k = 0; k < 10; ++k) out += " L" + std::to_string(i + 1);
      out += "\n";
    }
    out += "%%\n";
  }
  return out;
}

// A zone whose room holds a chain of 20,000 containers, each in the one before.
std::string deepChain() {
  std::string out = "Zone: Chain\nRef: CHAIN\n%%\nRef: ROOM\nName: the chain room\nExits:\nInventory: C0\n%%\n";
  for (int i = 0; i < 20000; ++i) {
    out += "Ref: C" + std::to_string(i) + "\nName: a box\nAlias: BOX\n";
    if (i + 1 < 20000) out += "Inventory: C" + std::to_string(i + 1) + "\n";
    out += "%%\n";
  }
  return out;
}

// The zones that would exhaust memory or take minutes lose what passes the
// limits, say so with the record, and the server starts with the rest.
TEST(HostileZones, TheServerStartsWithTheRestOfTheWorld) {
  DataDir data;
  data.Write("zones/boxes.zam", fanOut());
  data.Write("zones/chain.zam", deepChain());
  data.Write("zones/test.zam", kHallAndYard);
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Finished loading 3 zones.", 4 * kPatience));
  const auto log = server.Messages();
  EXPECT_THAT(log, Contains("[Record 0] Too many things: cannot put L0 into ROOM, a zone places at most 20000"));
  EXPECT_THAT(log, Contains("[Record 0] Nesting too deep: cannot put C0 into ROOM, 20000 levels (at most 16)"));

  Client c(server.Port());
  EXPECT_EQ(EnterWorld(c, "Vera"),
            Delivered("\033[36mThe great hall\033[0m\nA long hall with a high roof.\n\n\033[36mThe only exit you can "
                      "see from here is north.\n"));
}

}  // namespace
}  // namespace e2e
