#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "has/thing.hpp"
#include "recordjar/jar.hpp"

// What programs other than the server need from the zone loader: where in the
// zone files its work stands, the records it reads and the locations it keeps.
// The server's own loading and its log are the same with or without these.
namespace zones {

// A place in the zone files: a file name (no folder) and a record number,
// counted as the loader's log lines count them (from 0, the header not counted).
struct Source {
  std::string file;  // empty: not inside the loader's work on a file
  int record = -1;   // -1: the file as a whole
};

// What the loader works on now on the calling thread, so that a log sink can tell
// which file and record a line stems from. The loader runs on one thread; other
// threads (events started while loading) see the empty source.
Source CurrentSource();

// One record of a zone file with a REF, just after the loader built its thing and
// before anything is placed or linked. The references live only for the call.
struct LoadedRecord {
  const Source& source;
  const std::string& zone;  // the zone's reference
  const std::string& ref;   // the record's reference, upper case
  const recordjar::Record& record;
  const std::shared_ptr<has::Thing>& thing;  // a location, or a template freed once the zone is assembled
};
using RecordObserver = std::function<void(const LoadedRecord&)>;
// Called for every record that Load or LoadFiles turns into a thing, on the
// loading thread; an empty function stops it. Set before loading.
void ObserveRecords(RecordObserver observer);

// Loads the given zone files in place of the data directory's, in the order of
// their file names, as Load does. For checking a world that is not installed.
void LoadFiles(std::vector<std::string> paths);

// A location kept in the world, in zone and then reference order.
struct Location {
  std::string zone;      // the zone's reference
  std::string zoneName;  // its display name
  Source source;         // its record; the void's has an empty file
  std::string ref;
  std::shared_ptr<has::Thing> thing;
};
// The locations of the loaded world. Only after loading, on any one thread.
std::vector<Location> Locations();

// Frees every location and forgets the zones, so that a program that loads a
// world only to look at it ends without a cycle of links left behind.
void Unload();

}  // namespace zones
