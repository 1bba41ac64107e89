/*
 * Keeps, for each thread, the place in the zone files being worked on and the functions that want
 * to hear about the loading. The loader's steps set the place with a SourceScope and pass files,
 * records, placed copies and problems on from here; a problem nobody listens for goes to the log.
 * The rest lets a program load chosen files, list the live locations and free them.
 */
#include "zones/source.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "attr/attr.hpp"
#include "logging/log.hpp"
#include "zones/internal/zone.hpp"

namespace zones {

namespace {

// Changed only by SourceScope, so it is the place given by the innermost scope alive on this
// thread.
thread_local Source current;

// The loader runs on one thread at a time per world, and a server checks the
// world it reloads on a thread of its own: each thread observes its own loading.
Observer& observer() {
  thread_local Observer o;
  return o;
}

}  // namespace

namespace internal {

// The old place is moved into previous_ before the body sets the new one.
SourceScope::SourceScope(const std::string& file, int record, int line) : previous_(std::move(current)) {
  current = Source{file, record, line};
}

// Scopes must end in the reverse order of their making, as block locals do, or an outdated place
// would come back.
SourceScope::~SourceScope() { current = std::move(previous_); }

int LineOf(const TaggedThing& t, const std::string& field) {
  if (!field.empty()) {
    if (const auto it = t.lines.fields.find(field); it != t.lines.fields.end()) return it->second.line;
  }
  return t.lines.first;
}

bool Observed() {
  const auto& o = observer();
  return o.file || o.record || o.placed || o.problem;
}

void ObserveFile(const Zone& zone) {
  if (const auto& o = observer(); o.file) o.file(LoadedFile{zone.file, zone.ref, zone.name, zone.headerLine});
}

void ObserveRecord(const Zone& zone, const std::string& ref, const TaggedThing& t) {
  const auto& o = observer();
  if (!o.record) return;
  // LoadedRecord refers to this local, so a callback that wants to keep the source must copy it.
  const Source source{zone.file, t.recno, t.lines.first};
  o.record(LoadedRecord{source, zone.ref, ref, t.record, t.lines, t.thing});
}

void ObservePlaced(const Zone& zone, const std::string& ref, const TaggedThing& from, const std::string& location,
                   const std::shared_ptr<has::Thing>& copy) {
  const auto& o = observer();
  if (!o.placed) return;
  const Source source{zone.file, from.recno, from.lines.first};
  o.placed(PlacedCopy{source, zone.ref, ref, location, copy});
}

void Report(const Problem& problem, logging::SourceLocation where) {
  if (const auto& o = observer(); o.problem) {
    o.problem(problem);
  } else {
    logging::Write(problem.text, where);
  }
}

}  // namespace internal

Source CurrentSource() { return current; }

void Observe(Observer o) { observer() = std::move(o); }

void LoadFiles(std::vector<std::string> paths) {
  namespace fs = std::filesystem;
  // Folders are ignored: b/1 comes before a/2. Files of the same name keep the order they were
  // given in.
  std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return fs::path(a).filename().string() < fs::path(b).filename().string();
  });
  logging::Printf("Loading zones");
  internal::LoadAll(paths);
}

namespace internal {

std::vector<Location> LocationsOf(const ZoneSet& set) {
  std::vector<Location> all;
  for (const auto& [zref, zone] : set.zones) {
    for (const auto& [lref, l] : zone.locations) {
      // The entry shares ownership of the thing, so a list that is held on to keeps its things in
      // existence.
      all.push_back(Location{zref, zone.name, Source{zone.file, l.recno, l.lines.first}, lref, l.thing});
    }
  }
  return all;
}

}  // namespace internal

std::vector<Location> Locations() { return internal::LocationsOf(internal::Live()); }

void Unload() {
  // Freed first, so that the index is then rebuilt from an empty set and holds no location.
  internal::FreeSet(internal::Live());
  internal::IndexLive();
}

}  // namespace zones
