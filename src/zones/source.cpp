/*
 * Tracks which file and record the loader is working on, and gives other programs access to the
 * loaded zones. SourceScope sets the calling thread's source, which CurrentSource copies out.
 */
#include "zones/source.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "attr/attr.hpp"
#include "log/log.hpp"
#include "zones/internal/zone.hpp"

namespace zones {

namespace {

thread_local Source current;

RecordObserver& observer() {
  static RecordObserver o;
  return o;
}

}  // namespace

namespace internal {

// The old source is moved into the scope and moved back by the destructor, so scopes must end in
// the reverse order of their creation.
SourceScope::SourceScope(const std::string& file, int record)
    : previousFile_(std::move(current.file)), previousRecord_(current.record) {
  current.file = file;
  current.record = record;
}

SourceScope::~SourceScope() {
  current.file = std::move(previousFile_);
  current.record = previousRecord_;
}

void ObserveRecord(const Zone& zone, const std::string& ref, const TaggedThing& t) {
  const auto& o = observer();
  if (!o) return;
  // A named local, because LoadedRecord keeps only a reference to it during the call.
  const Source source{zone.file, t.recno};
  o(LoadedRecord{source, zone.ref, ref, t.record, t.thing});
}

}  // namespace internal

Source CurrentSource() { return current; }

void ObserveRecords(RecordObserver o) { observer() = std::move(o); }

void LoadFiles(std::vector<std::string> paths) {
  namespace fs = std::filesystem;
  // Only the last path component counts: "b/1" comes before "a/2". Paths with equal file names
  // keep the order they were given in.
  std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return fs::path(a).filename().string() < fs::path(b).filename().string();
  });
  logging::Printf("Loading zones");
  internal::LoadAll(paths);
}

std::vector<Location> Locations() {
  std::vector<Location> all;
  for (const auto& [zref, zone] : internal::LoadedZones()) {
    for (const auto& [lref, l] : zone.locations) {
      all.push_back(Location{zref, zone.name, Source{zone.file, l.recno}, lref, l.thing});
    }
  }
  return all;
}

void Unload() {
  auto& zones = internal::LoadedZones();
  for (auto& [zref, zone] : zones) {
    for (auto& [lref, l] : zone.locations) {
      attr::LockSet lock({attr::FindInventory(l.thing)});
      l.thing->Free();
    }
  }
  // Comes last, since the loop above still needs the map's handles to free each thing under its
  // inventory's lock.
  zones.clear();
}

}  // namespace zones
