#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "has/model.hpp"

// Building the world from the zone files of the data directory.
namespace zones {

// What one zone may place, so that a small file cannot make the loader build
// more than memory holds: a container holding ten copies of a container holding
// ten copies ... grows tenfold with each level. Every copy counts, and so does
// everything inside it; a thing placed straight into a location is at level 1.
// A copy that would pass either limit is not placed, with a log line naming
// the record.
inline constexpr std::size_t kMaxThingsPerZone = 20000;
inline constexpr int kMaxNesting = 16;

// Where a location of the loaded world was defined.
struct Origin {
  std::string zoneRef;  // the zone's reference, as exits between zones name it
  std::string zoneName;
  std::string ref;  // the location's reference within its zone
  // The zone header's ENVIRONMENT: the kind of place of its locations that name
  // none themselves; empty when the header names none.
  std::string environment;
};

// The origin of a location of the loaded world; null for any other thing. Safe
// on any thread, also while a reload changes the world; the Origin lives as
// long as the process.
const Origin* FindOrigin(const has::Thing* location);

// The location of the loaded world with this zone reference and reference (upper
// case, as Origin has them), or the empty handle. Safe on any thread, also
// while a reload changes the world.
std::shared_ptr<has::Thing> FindLocation(std::string_view zoneRef, std::string_view ref);

// The "*.zam" files of the data directory's "zones" folder, sorted by name as
// Load reads them; logs the pattern it looks for, and a warning when the
// folder cannot be read or holds none.
std::vector<std::string> ZoneFiles();

// Loads every "*.zam" file of the data directory's "zones" folder in name order,
// places the copies of each zone's objects, links exits within and between
// zones and completes doors. When no file yields a zone, the world is the void.
// Problems with the files are logged and never stop the server. Called once,
// on the start-up task, before players can connect.
void Load();

}  // namespace zones
