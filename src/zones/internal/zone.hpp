#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "has/thing.hpp"
#include "log/log.hpp"
#include "recordjar/jar.hpp"
#include "zones/source.hpp"

// The zone loader's own data and steps, for zones::Load and for the tests. Not for
// other modules. Everything here runs on the start-up task only.
namespace zones::internal {

// A thing and the record it was built from, while its zone is being assembled.
// The linking steps read EXITS, INVENTORY, LOCATION and ZONELINKS from the record.
struct TaggedThing {
  std::shared_ptr<has::Thing> thing;
  recordjar::Record record;
  int recno = -1;                // the record's number in its file, for the source of warnings
  recordjar::RecordLines lines;  // where it stands in its file; kept only while observed
};

// The line of the record's field, else of the record; 0 when not kept.
int LineOf(const TaggedThing& t, const std::string& field = "");

// References are upper case. Ordered maps, so that the warnings of a zone come out
// in the same order on every run.
using TaggedThings = std::map<std::string, TaggedThing>;

// One loaded zone. locations holds the things with Exits; store holds every other
// thing of the zone, the templates of which copies are placed, and is empty once
// the zone has been assembled.
struct Zone {
  std::string ref;
  std::string name;
  std::string file;         // the zone file's name, for the source of warnings
  std::string environment;  // the header's ENVIRONMENT: its locations' kind of place by default
  int headerLine = 0;       // the header record's first line; kept only while observed
  TaggedThings locations;
  TaggedThings store;
};

// The loaded zones by reference. Holds every location for the life of the
// process; filled by Load and not read after it.
std::map<std::string, Zone>& LoadedZones();

// Makes (file, record, line) the current source of this thread while it lives,
// and the previous one again afterwards.
class SourceScope {
 public:
  SourceScope(const std::string& file, int record, int line = 0);
  ~SourceScope();
  SourceScope(const SourceScope&) = delete;
  SourceScope& operator=(const SourceScope&) = delete;

 private:
  Source previous_;
};

// Whether an Observer is set: the loader then keeps lines and builds a record's
// fields one at a time, so that what they log has a line.
bool Observed();
// Hand what the loader did to the Observer's functions, if set.
void ObserveFile(const Zone& zone);
void ObserveRecord(const Zone& zone, const std::string& ref, const TaggedThing& t);
void ObservePlaced(const Zone& zone, const std::string& ref, const TaggedThing& from, const std::string& location,
                   const std::shared_ptr<has::Thing>& copy);
// Logs the problem's text as if from where, or hands it to the Observer.
void Report(const Problem& problem, logging::SourceLocation where = logging::SourceLocation::current());

// Whether name matches pattern, where a star stands for any run of characters
// other than '/' and every other character for itself, case-sensitively.
bool MatchPattern(std::string_view pattern, std::string_view name);

// The zone files of the data directory, sorted by file name in byte order.
std::vector<std::string> ZoneFiles();
// A zone read from the file at path and assembled; empty when the file cannot
// be read or holds no thing record.
Zone LoadZone(const std::string& path);
// The same for the bytes of a file named file.
Zone ReadZone(const std::string& file, std::string data);
// "ZONE_" and the number of zones loaded so far, named "Unknown", with no things.
Zone NewZone();

// Places templates in templates, gives every location an inventory, links the
// exits of the zone, places copies of the templates in the locations and frees
// the templates. Refuses a placement that would put a thing inside itself, and
// a copy beyond kMaxNesting or kMaxThingsPerZone. Time and memory grow with the
// file, not with what its references multiply.
void Assemble(Zone& zone);

// Loads the files at paths in that order, links the world and fills LoadedZones.
void LoadAll(const std::vector<std::string>& paths);
// The two halves of LoadAll: keeps a loaded zone in LoadedZones if it has a
// location, and links the zones kept once all are loaded.
void KeepZone(Zone zone);
void FinishLoading();

// The one-location world used when no zone file yields a zone.
Zone CreateVoid();
// The steps run once all zones are loaded, in this order.
void LinkupZones();
void DetagLocations();
void CheckDoorsHaveOtherSide();

}  // namespace zones::internal
