#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "has/descriptive.hpp"
#include "has/model.hpp"
#include "has/passages.hpp"
#include "logging/log.hpp"
#include "recordjar/jar.hpp"
#include "zones/source.hpp"

// The zone loader's own data and steps, for zones::Load, zones::Swap and the
// tests. Not for other modules. A zone set is worked on by one thread at a time.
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
  // The file's bytes as a hash and a length: a reload replaces the zone when
  // either differs (or the file's name does).
  std::size_t digest = 0;
  std::size_t size = 0;
  // What the zone does once it is part of the world players are in (GoLive):
  // the placed copies whose actions then start, and the starts it offers.
  std::vector<std::shared_ptr<has::Thing>> actors;
  std::vector<std::shared_ptr<has::Start>> starts;
  // The zones this zone's locations link into, each with those locations, as
  // the zone links name them (also zones not loaded): what a reload relinks.
  std::map<std::string, std::vector<std::string>> linksInto;
};

// A door whose other side stands in another zone: a reload that replaces one of
// the two zones and not the other pairs the sides anew. Weak: the things belong
// to their locations.
struct CrossSide {
  std::weak_ptr<has::Thing> door;
  std::weak_ptr<has::Thing> side;
  std::string doorZone, doorLocation;                 // where the door stands
  std::string sideZone, sideLocation;                 // where its other side does
  has::Direction direction = has::Direction::kNorth;  // the exit the door blocks
};

// A world of zones: the one players are in (Live), or one loaded beside it for a
// check or a reload.
struct ZoneSet {
  std::map<std::string, Zone> zones;  // by reference
  std::vector<CrossSide> crossSides;
};

// The world players are in. Written by Load, by Swap and by the tests, each on
// one thread at a time; Swap changes it only under the locks of every location.
ZoneSet& Live();
// The zone set the loader's steps work on, on this thread: Live unless a LoadInto
// lives.
ZoneSet& Target();
// While it lives, the loader's steps on this thread work on set.
class LoadInto {
 public:
  explicit LoadInto(ZoneSet& set);
  ~LoadInto();
  LoadInto(const LoadInto&) = delete;
  LoadInto& operator=(const LoadInto&) = delete;

 private:
  ZoneSet* previous_;
};

// The zones of Target(), by reference.
std::map<std::string, Zone>& LoadedZones();

// Makes zone part of the world players are in: offers its starts, starts the
// actions of its placed copies. locked: the caller holds the locks of the
// zone's locations (a reload does); otherwise each is taken in turn.
void GoLive(Zone& zone, bool locked);
// Indexes the locations of every zone of Live for FindOrigin and FindLocation,
// in place of the index before.
void IndexLive();
// Takes the locations of the zones out of the index and puts those of the
// arriving ones in, at once.
void Reindex(const std::vector<const Zone*>& leaving, const std::vector<const Zone*>& arriving);
// Frees every location of the set, each under its lock, and empties it.
void FreeSet(ZoneSet& set);
// The set's locations, in zone and then reference order.
std::vector<Location> LocationsOf(const ZoneSet& set);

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
// The steps run once all zones are loaded, in this order. The door pass notes
// in Target() every door whose other side it puts into another zone.
void LinkupZones();
void DetagLocations();
void CheckDoorsHaveOtherSide();

}  // namespace zones::internal
