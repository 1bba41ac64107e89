#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "has/thing.hpp"
#include "recordjar/jar.hpp"

// The zone loader's own data and steps, for zones::Load and for the tests. Not for
// other modules. Everything here runs on the start-up task only.
namespace zones::internal {

// A thing and the record it was built from, while its zone is being assembled.
// The linking steps read EXITS, INVENTORY, LOCATION and ZONELINKS from the record.
struct TaggedThing {
  std::shared_ptr<has::Thing> thing;
  recordjar::Record record;
  int recno = -1;  // the record's number in its file, for the source of warnings
};

// References are upper case. Ordered maps, so that the warnings of a zone come out
// in the same order on every run.
using TaggedThings = std::map<std::string, TaggedThing>;

// One loaded zone. locations holds the things with Exits; store holds every other
// thing of the zone, the templates of which copies are placed, and is empty once
// the zone has been assembled.
struct Zone {
  std::string ref;
  std::string name;
  std::string file;  // the zone file's name, for the source of warnings
  TaggedThings locations;
  TaggedThings store;
};

// The loaded zones by reference. Holds every location for the life of the
// process; filled by Load and not read after it.
std::map<std::string, Zone>& LoadedZones();

// Makes (file, record) the current source of this thread while it lives, and
// the previous one again afterwards.
class SourceScope {
 public:
  SourceScope(const std::string& file, int record);
  ~SourceScope();
  SourceScope(const SourceScope&) = delete;
  SourceScope& operator=(const SourceScope&) = delete;

 private:
  std::string previousFile_;
  int previousRecord_;
};

// Hands a record to the observer set with ObserveRecords, if any.
void ObserveRecord(const Zone& zone, const std::string& ref, const TaggedThing& t);

// Whether name matches pattern, where a star stands for any run of characters
// other than '/' and every other character for itself, case-sensitively.
bool MatchPattern(std::string_view pattern, std::string_view name);

// The zone files of the data directory, sorted by file name in byte order.
std::vector<std::string> ZoneFiles();
// A zone read from the file at path and assembled; empty when the file cannot
// be read or holds no thing record.
Zone LoadZone(const std::string& path);
// "ZONE_" and the number of zones loaded so far, named "Unknown", with no things.
Zone NewZone();

// Places templates in templates, gives every location an inventory, links the
// exits of the zone, places copies of the templates in the locations and frees
// the templates.
void Assemble(Zone& zone);
// Whether putting t inside p would make a thing contain itself.
bool IsParent(const std::shared_ptr<has::Thing>& p, const std::shared_ptr<has::Thing>& t);

// Loads the files at paths in that order, links the world and fills LoadedZones.
void LoadAll(const std::vector<std::string>& paths);

// The one-location world used when no zone file yields a zone.
Zone CreateVoid();
// The steps run once all zones are loaded, in this order.
void LinkupZones();
void DetagLocations();
void CheckDoorsHaveOtherSide();

}  // namespace zones::internal
