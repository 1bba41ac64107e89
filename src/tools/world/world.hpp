#pragma once

#include <memory>
#include <string>
#include <vector>

#include "has/has.hpp"
#include "recordjar/jar.hpp"
#include "zones/source.hpp"

// A world loaded by the server's own zone loader for a program that looks at it
// (the checker, the map) instead of serving it: what the loader logged, with the
// file and record each line stems from, every record it read, and the locations
// it kept. Loading one world at a time, on one thread.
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

// One line the loader logged and where its work stood then.
struct LogLine {
  zones::Source source;
  std::string text;
};

// A record of a zone file with a REF, as the loader read it. thing is the thing
// built from it: a location of the world, a freed template, or a location that a
// duplicate replaced.
struct Record {
  zones::Source source;
  std::string zone;  // the zone's reference
  std::string ref;
  recordjar::Record fields;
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
};

// Whether a loader line only reports progress ("Loading ...", the stage lines).
bool Progress(const std::string& line);

// The loaded world. Building one loads the files; destroying it frees the world.
class World {
 public:
  explicit World(const std::vector<std::string>& paths);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const std::vector<std::string>& Files() const { return files_; }  // base names, in load order
  const std::vector<LogLine>& Log() const { return log_; }
  const std::vector<Record>& Records() const { return records_; }
  const std::vector<zones::Location>& Locations() const { return locations_; }
  // The location whose inventory is inv, or nullptr.
  const zones::Location* LocationOf(const std::shared_ptr<has::Inventory>& inv) const;

 private:
  struct Context;
  std::unique_ptr<Context> context_;  // the event context that placed things queue their actions on
  std::vector<std::string> files_;
  std::vector<LogLine> log_;
  std::vector<Record> records_;
  std::vector<zones::Location> locations_;
};

// The thing's Name, or preset.
std::string NameOf(const std::shared_ptr<has::Thing>& thing, std::string_view preset);
// Whether the thing has a Start attribute.
bool IsStart(const std::shared_ptr<has::Thing>& thing);

}  // namespace tools::world
