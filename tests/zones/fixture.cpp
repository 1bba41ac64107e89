/*
 * Gives a test its own data directory and an empty zone map, writes zone files into the one and
 * reads the loaded world out of the other. SetUp has to come first, because it points the server's
 * configuration at the directory that ZoneFile fills. Loading fills a global map, which the
 * lookups read and TearDown empties after freeing the location things. A failed lookup records a
 * test failure and returns a placeholder, so the test runs on.
 */
#include "fixture.hpp"

#include <fstream>
#include <random>

#include "attr/attr.hpp"
#include "config/server.hpp"
#include "logging/log.hpp"
#include "zones/zones.hpp"

namespace zonestest {

namespace fs = std::filesystem;

void ZonesTest::SetUp() {
  attr::Init();
  std::random_device rd;
  dir_ = fs::temp_directory_path() / ("hearth-zones-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir_);
  // Resolving links needs an existing directory, hence the creation first; tests compare logged
  // paths with ones built from dir_.
  dir_ = fs::canonical(dir_);
  config::Server.DataDir = dir_.string();
  ASSERT_TRUE(zones::internal::LoadedZones().empty());
  // Taken before anything is loaded, so a test can subtract it and count just its own things.
  thingsBefore_ = attr::ThingCount();
}

void ZonesTest::TearDown() {
  auto& loaded = zones::internal::LoadedZones();
  for (auto& [zref, zone] : loaded) {
    for (auto& [lref, l] : zone.locations) l.thing->Free();
  }
  loaded.clear();
  fs::remove_all(dir_);
}

void ZonesTest::ZoneFile(std::string_view name, std::string_view text) {
  fs::create_directories(dir_ / "zones");
  std::ofstream(dir_ / "zones" / name, std::ios::binary) << text;
}

std::vector<std::string> ZonesTest::Load() {
  logging::Capture log;
  zones::Load();
  return log.Lines();
}

const zones::internal::Zone& ZonesTest::Zone(const std::string& ref) {
  // Static, so that the reference returned after a failed lookup outlives the call.
  static const zones::internal::Zone none;
  const auto& loaded = zones::internal::LoadedZones();
  const auto it = loaded.find(ref);
  if (it == loaded.end()) {
    ADD_FAILURE() << "no zone " << ref;
    return none;
  }
  return it->second;
}

std::shared_ptr<has::Thing> ZonesTest::Location(const std::string& zref, const std::string& lref) {
  const auto& locations = Zone(zref).locations;
  const auto it = locations.find(lref);
  if (it == locations.end()) {
    ADD_FAILURE() << "no location " << zref << ":" << lref;
    return attr::NullThing();
  }
  return it->second.thing;
}

std::size_t CountThings(const std::shared_ptr<has::Thing>& t) {
  // The thing itself counts, so a hall holding one lamp gives 2; recursion ends where all three
  // lists are empty.
  std::size_t n = 1;
  const auto inv = attr::FindInventory(t);
  for (const auto& list : {inv->Contents(), inv->Narratives(), inv->Disabled()}) {
    for (const auto& c : list) n += CountThings(c);
  }
  return n;
}

std::size_t WorldThings() {
  std::size_t n = 0;
  for (const auto& [zref, zone] : zones::internal::LoadedZones()) {
    for (const auto& [lref, l] : zone.locations) n += CountThings(l.thing);
  }
  return n;
}

std::vector<std::string> ContentNames(const std::shared_ptr<has::Thing>& t) {
  std::vector<std::string> names;
  for (const auto& c : attr::FindInventory(t)->Contents()) names.push_back(NameOf(c));
  return names;
}

std::string NameOf(const std::shared_ptr<has::Thing>& t) { return attr::FindName(t)->NameText("?"); }

int IndexOf(const std::vector<std::string>& lines, std::string_view line) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace zonestest
