#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

#include "config/debug.hpp"
#include "event/event.hpp"
#include "fixture.hpp"
#include "net/asio.hpp"

namespace zonestest {
namespace {

using ::testing::UnorderedElementsAre;

// Placed copies start acting as they are placed, by either stage; the copies
// nested inside them and the templates do not.
TEST_F(ZonesTest, PlacedCopiesStartTheirActions) {
  asio::io_context events;
  event::Init(events);
  ZoneFile("z.zam",
           "Zone: Z\nRef: Z\n%%\n"
           "Ref: HALL\nExits:\nInventory: CLOCK BOX\n%%\n"
           "Ref: CLOCK\nName: a clock\nAction: AFTER=1m\n%%\n"
           "Ref: BOX\nName: a box\nInventory: GEAR\n%%\n"
           "Ref: GEAR\nName: a gear\nAction: AFTER=1m\n%%\n"
           "Ref: LAMP\nName: a lamp\nLocation: HALL\nAction: AFTER=1m\n%%\n");
  config::Debug.Events = true;
  const auto lines = Load();
  std::vector<std::string> queued;
  for (const auto& line : lines) {
    if (!line.starts_with("Event queued in 1m0s for ")) continue;
    queued.push_back(line.substr(line.find(": \"") + 2, line.find(" Input") - line.find(": \"") - 2));
  }
  EXPECT_THAT(queued, UnorderedElementsAre("\"a clock\"", "\"a lamp\""));
}

}  // namespace
}  // namespace zonestest
