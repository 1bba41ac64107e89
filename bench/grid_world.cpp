/*
 * Generates the benchmark world as text zone files, one per band of rows. WriteGrid makes the
 * directory and calls WriteBand for each zone, which writes the rooms first and then the lamp
 * templates. Nothing is shared between bands: references are computed from row, column and zone
 * number, so one band can be rewritten alone and its links still match its neighbours' files.
 */
#include "grid_world.hpp"

#include <fstream>
#include <string>

namespace benchworld {

namespace {

// Rows count over the whole grid, not per band, so a name is unique across zones: R25_0 opens band
// 1.
std::string room(int row, int col) { return "R" + std::to_string(row) + "_" + std::to_string(col); }

std::string zoneRef(int zone) { return "BAND" + std::to_string(zone); }

constexpr const char* kPlain =
    "A plain room of the generated grid, with walls of grey stone and a floor of packed earth. "
    "Nothing here is remarkable, which is the point.";

}  // namespace

// One band of the grid: exits within the band, zone links to the bands above
// and below, and templates placed both ways.
void WriteBand(const std::filesystem::path& dataDir, int zone, Grid grid) {
  std::ofstream out(dataDir / "zones" / ("band" + std::to_string(zone) + ".zam"));
  out << "Zone: Band " << zone << "\nRef: " << zoneRef(zone) << "\n%%\n";
  const int first = zone * kRows;
  for (int row = first; row < first + kRows; ++row) {
    for (int col = 0; col < kSide; ++col) {
      out << "Ref: " << room(row, col) << "\nName: Room " << row << "/" << col << "\nAlias: ROOM\n";
      if (grid.checked && row == first && col == 0) out << "Start:\n";
      out << "Exits:";
      if (row > first) out << " n:" << room(row - 1, col);
      if (col + 1 < kSide) out << " e:" << room(row, col + 1);
      if (row + 1 < first + kRows) out << " s:" << room(row + 1, col);
      if (col > 0) out << " w:" << room(row, col - 1);
      out << "\nZonelinks:";
      if (row == first && zone > 0) out << " n:" << zoneRef(zone - 1) << ":" << room(row - 1, col);
      if (row == first + kRows - 1 && zone + 1 < kZones) out << " s:" << zoneRef(zone + 1) << ":" << room(row + 1, col);
      out << "\nInventory:";
      // Spreads the templates over the rooms: row 1, column 2 gives 13, so T13, T24 and T35. The
      // steps of 11 stay below kTemplates, so a room's three differ.
      for (int i = 0; i < kByInventory; ++i) out << " T" << (row * 7 + col * 3 + i * 11) % kTemplates;
      out << "\n\n" << (grid.description != nullptr ? grid.description : kPlain) << "\n%%\n";
    }
  }
  for (int t = 0; t < kTemplates; ++t) {
    out << "Ref: T" << t << "\nName: a small brass lamp " << t << "\nAlias: LAMP BRASS\nLocation:";
    for (int i = 0; i < kLocationsPerTemplate; ++i) {
      // Consecutive rooms, wrapping at the band's 2,500: T7 with i = 5 gives 145, row first + 1,
      // column 45. T125 starts at the first room again, so each room is named by two templates.
      const int n = (t * kLocationsPerTemplate + i) % (kRows * kSide);
      out << " " << room(first + n / kSide, n % kSide);
    }
    if (grid.checked) out << "\nReset: AFTER=5m\nCleanup: AFTER=10m";
    out << "\n\nA small brass lamp, dented along one side. Its glass is sooty, but the wick still looks usable "
           "and there is a little oil left in it.\n%%\n";
  }
}

void WriteGrid(const std::filesystem::path& dataDir, Grid grid) {
  std::filesystem::create_directories(dataDir / "zones");
  for (int z = 0; z < kZones; ++z) WriteBand(dataDir, z, grid);
}

}  // namespace benchworld
