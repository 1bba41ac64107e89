#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "has/has.hpp"
#include "support/config.hpp"
#include "zones/internal/zone.hpp"

// A temporary data directory for zone files, and readers of the world that
// zones::Load leaves behind. Each test starts with no zones loaded and leaves
// none behind.
namespace zonestest {

class ZonesTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // Writes a file into the zones folder, creating the folder.
  void ZoneFile(std::string_view name, std::string_view text);
  // Runs zones::Load and returns the lines it logged.
  std::vector<std::string> Load();

  const zones::internal::Zone& Zone(const std::string& ref);
  // The location lref of zone zref; fails the test when there is none.
  std::shared_ptr<has::Thing> Location(const std::string& zref, const std::string& lref);

 protected:
  std::filesystem::path dir_;  // the data directory, canonical
  std::uint64_t thingsBefore_ = 0;

 private:
  const support::ScopedConfig restore_;
};

// The things a thing holds, itself included, at any depth, in play or not.
std::size_t CountThings(const std::shared_ptr<has::Thing>& t);
// Every thing in every loaded zone.
std::size_t WorldThings();
// The names of the ordinary things in play in the thing's inventory.
std::vector<std::string> ContentNames(const std::shared_ptr<has::Thing>& t);
std::string NameOf(const std::shared_ptr<has::Thing>& t);
// The index of the line, or -1.
int IndexOf(const std::vector<std::string>& lines, std::string_view line);

}  // namespace zonestest
