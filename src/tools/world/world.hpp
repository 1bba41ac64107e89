#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "has/has.hpp"
#include "recordjar/jar.hpp"
#include "zones/reload.hpp"
#include "zones/source.hpp"

// A world loaded by the server's own zone loader for a program that looks at it
// (the checker, the map) instead of serving it: the files and records it read
// with their lines, the problems it found, what the other modules logged while
// it loaded, the copies it placed and the locations it kept. Each World is
// loaded on one thread, whose log and loader observer it takes for the time.
namespace tools::world {

// The zone files that command-line arguments name: no argument means the data
// directory "data"; a directory means its "zones/*.zam" as the server finds
// them; anything else must be a zone file. error is set when a path cannot be
// used, or when there is no zone file at all.
struct Files {
  std::vector<std::string> paths;
  std::string error;
};
Files ZoneFiles(const std::vector<std::string>& args);

// A zone file the loader read.
struct File {
  std::string name;  // base name
  std::string zone;  // the zone's reference
  std::string zoneName;
  int headerLine = 0;  // 0: no header
};

// One line that another module logged while the loader worked, and where its
// work stood then (a field's line while a record was built).
struct LogLine {
  zones::Source source;
  std::string text;
};

// A record of a zone file with a REF, as the loader read it. thing is the thing
// built from it: a location of the world, a freed template, or a location that a
// duplicate replaced.
struct Record {
  zones::Source source;  // line: the record's first line
  std::string zone;      // the zone's reference
  std::string ref;
  recordjar::Record fields;
  recordjar::RecordLines lines;
  std::shared_ptr<has::Thing> thing;
  bool location = false;  // it has an Exits attribute
  // Filled while the template still exists, which loading frees.
  std::string name;
  bool narrative = false;
  bool getVetoed = false;
  bool hasReset = false;
  bool hasCleanup = false;
  bool door = false;
  bool vetoesShadowed = false;  // a door or player answers for its Vetoes
  bool named = false;           // it has an Alias with at least one word

  // The line of the field (an upper-case name), else of the record.
  int LineOf(const std::string& field) const;
};

// A copy that the loader placed in a location.
struct Copy {
  std::size_t record = 0;  // the template's, in Records()
  std::string location;    // the location's reference in the template's zone
  std::shared_ptr<has::Thing> thing;
};

// The loaded world, a zone set of its own beside whatever world the process
// serves: its actions wait and its starts are not offered. Building one loads
// the files; destroying it frees the world, unless TakeZones handed it on.
class World {
 public:
  explicit World(const std::vector<std::string>& paths);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const std::vector<File>& Files() const { return files_; }  // in load order, also those the loader dropped
  const std::vector<zones::Problem>& Problems() const { return problems_; }
  const std::vector<LogLine>& Log() const { return log_; }  // without the loader's progress lines
  const std::vector<Record>& Records() const { return records_; }
  const std::vector<Copy>& Copies() const { return copies_; }
  const std::vector<zones::Location>& Locations() const { return locations_; }
  // The location whose inventory is inv, or nullptr.
  const zones::Location* LocationOf(const std::shared_ptr<has::Inventory>& inv) const;
  // The record read at source (file and record number), or nullptr: the void's
  // location has none, nor has a record without REF.
  const Record* RecordAt(const zones::Source& source) const;
  // The loaded zones, for a server to swap in; the World keeps what it found.
  zones::ZoneSet TakeZones() { return std::move(zones_); }

 private:
  struct Context;
  std::unique_ptr<Context> context_;  // the indexes of what was loaded
  zones::ZoneSet zones_;
  std::vector<File> files_;
  std::vector<zones::Problem> problems_;
  std::vector<LogLine> log_;
  std::vector<Record> records_;
  std::vector<Copy> copies_;
  std::vector<zones::Location> locations_;
};

// The thing's Name, or preset.
std::string NameOf(const std::shared_ptr<has::Thing>& thing, std::string_view preset);
// Whether the thing has a Start attribute.
bool IsStart(const std::shared_ptr<has::Thing>& thing);

}  // namespace tools::world
