#pragma once

#include <filesystem>

// A generated world for the benchmarks of loading and reloading: 10,000
// locations in a grid of kSide x kSide, in kZones bands of rows joined by zone
// links, with 50,000 objects placed in them.
namespace benchworld {

inline constexpr int kSide = 100;  // a kSide x kSide grid of locations
inline constexpr int kZones = 4;   // each zone is a band of kSide / kZones rows
inline constexpr int kRows = kSide / kZones;
inline constexpr int kTemplates = 250;            // object templates per zone
inline constexpr int kByInventory = 3;            // copies each location names in its INVENTORY
inline constexpr int kLocationsPerTemplate = 20;  // locations each template names in its LOCATION
inline constexpr int kObjects = kSide * kSide * kByInventory + kZones * kTemplates * kLocationsPerTemplate;
static_assert(kObjects == 50000);

// How the files are written. checked: the world passes the checker without a
// finding (a start in each band, lamps that come home), as a world that is
// reloaded must; description: what every location of a band says, or the
// plain text.
struct Grid {
  bool checked = false;
  const char* description = nullptr;
};

// The zone files into dataDir/zones, "band0.zam" and so on.
void WriteGrid(const std::filesystem::path& dataDir, Grid grid = {});
// One band's file again.
void WriteBand(const std::filesystem::path& dataDir, int zone, Grid grid);

}  // namespace benchworld
