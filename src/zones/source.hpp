#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "has/model.hpp"
#include "recordjar/jar.hpp"

// What programs other than the server need from the zone loader: where in the
// zone files its work stands, the records it reads, the problems it finds and
// the locations it keeps. The server's own loading and its log are the same
// with or without these.
namespace zones {

// A place in the zone files: a file name (no folder), a record number, counted
// as the loader's log lines count them (from 0, the header not counted), and a
// line, counted from 1 as editors count them.
struct Source {
  std::string file;  // empty: not inside the loader's work on a file
  int record = -1;   // -1: the file as a whole
  int line = 0;      // the line of the record or field worked on; 0 when not known
};

// What the loader works on now on the calling thread, so that a log sink can tell
// which file, record and line a line stems from. Lines are known only while an
// Observer is set; a record's fields are then built one at a time, each with its
// own line. The loader runs on one thread; other threads (events started while
// loading) see the empty source.
Source CurrentSource();

// One problem the loader found in the zone files, as values, together with the
// line the server logs for it. Which members are set depends on the kind.
struct Problem {
  enum class Kind {
    kCannotOpen,          // target: the system's error text
    kCannotClose,         // target: the system's error text
    kEmptyZone,           // the file holds no thing record; source.line: its header, if any
    kNoReference,         // the record has no REF and is not loaded
    kDuplicateLocation,   // ref is defined again and replaces the record at earlierLine
    kDuplicateReference,  // the same, for a thing
    kRecursiveInventory,  // ref's INVENTORY names target, which would end up inside itself
    kRecursiveLocation,   // ref's LOCATION names target, which would end up holding itself
    // field (INVENTORY or LOCATION) names target, which is no thing of the zone;
    // targetIsLocation when it names a location, which only a thing can be put in.
    kInventoryNotFound,
    kLocationNotFound,   // ref's LOCATION names target, which is nothing of the zone
    kInvalidDirection,   // ref's EXITS word target is no direction
    kMissingExit,        // ref's exit direction leads to target, which is no location of the zone
    kZoneLinkDirection,  // ref's ZONELINKS word target is no direction
    kZoneLinkNotFound,   // ref's zone link direction leads to targetZone/target, which is not loaded
    kTooDeep,            // one copy of target placed in location would nest count levels deep
    kTooMany,            // one copy of target placed in location would pass kMaxThingsPerZone
  };
  Kind kind = Kind::kEmptyZone;
  Source source;       // line: the field's line where there is one, else the record's
  std::string field;   // the upper-case field name the problem is in; empty for a record or file
  std::string zone;    // the zone's reference
  std::string ref;     // the record's reference
  std::string target;  // the reference or word the field names
  std::string direction;
  std::string targetZone;
  std::string location;  // where a copy that is too large would go
  bool targetIsLocation = false;
  int earlierLine = 0;      // where the record that a duplicate replaces starts
  std::uint64_t count = 0;  // nesting levels of a copy that is too deep
  std::string text;         // the server's log line
};

// A zone file read, its header applied, before its records become things.
struct LoadedFile {
  const std::string& file;
  const std::string& zone;  // the zone's reference
  const std::string& zoneName;
  int headerLine = 0;  // the header record's first line; 0 without a header
};

// One record of a zone file with a REF, just after the loader built its thing and
// before anything is placed or linked. The references live only for the call.
struct LoadedRecord {
  const Source& source;     // line: the record's first line
  const std::string& zone;  // the zone's reference
  const std::string& ref;   // the record's reference, upper case
  const recordjar::Record& record;
  const recordjar::RecordLines& lines;
  const std::shared_ptr<has::Thing>& thing;  // a location, or a template freed once the zone is assembled
};

// A copy of a template placed in a location of its zone by the loader.
struct PlacedCopy {
  const Source& from;       // the template's record
  const std::string& zone;  // the zone's reference
  const std::string& ref;   // the template's reference
  const std::string& location;
  const std::shared_ptr<has::Thing>& copy;
};

// Functions the loader calls while it loads, on the loading thread; any may be
// empty. While problem is set, problems go to it instead of the log.
struct Observer {
  std::function<void(const LoadedFile&)> file;
  std::function<void(const LoadedRecord&)> record;
  std::function<void(const PlacedCopy&)> placed;
  std::function<void(const Problem&)> problem;
};
// Set before loading, on the thread that loads; an empty Observer stops
// observing. Each thread has its own.
void Observe(Observer observer);

// Loads the given zone files in place of the data directory's, in the order of
// their file names, as Load does, into the world players are in.
void LoadFiles(std::vector<std::string> paths);

// A location kept in the world, in zone and then reference order.
struct Location {
  std::string zone;      // the zone's reference
  std::string zoneName;  // its display name
  Source source;         // its record; the void's has an empty file
  std::string ref;
  std::shared_ptr<has::Thing> thing;
};
// The locations of the world players are in. Only after loading, on one thread
// at a time, and not while a reload may change the world.
std::vector<Location> Locations();

// Frees every location of the world players are in and forgets the zones, so
// that a program ends without a cycle of links left behind.
void Unload();

}  // namespace zones
