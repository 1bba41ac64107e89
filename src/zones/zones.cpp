#include "zones/zones.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "attr/attr.hpp"
#include "config/server.hpp"
#include "files/files.hpp"
#include "locks/mutex.hpp"
#include "logging/log.hpp"
#include "platform/memory.hpp"
#include "recordjar/decode/decode.hpp"
#include "text/unicode.hpp"
#include "zones/internal/zone.hpp"
#include "zones/source.hpp"

namespace zones {

namespace internal {

namespace {

namespace fs = std::filesystem;

// A zone that a later file with the same reference replaces leaves the world:
// freeing it keeps the count of things to those in the world.
void freeLocations(Zone& zone) {
  for (auto& [ref, l] : zone.locations) {
    attr::LockSet lock({attr::FindInventory(l.thing)});
    l.thing->Free();
  }
}

// Where the locations of the live world were defined, for any thread. A reload
// changes it while commands read it, hence the lock. Origins are kept for the
// life of the process, one per zone, name and reference ever loaded, so that
// the pointer FindOrigin hands out stays good whatever reloads come after.
struct OriginOrder {
  bool operator()(const Origin& a, const Origin& b) const {
    return std::tie(a.zoneRef, a.ref, a.zoneName, a.environment) <
           std::tie(b.zoneRef, b.ref, b.zoneName, b.environment);
  }
};

struct Index {
  locks::SharedMutex mu;
  std::set<Origin, OriginOrder> kept GUARDED_BY(mu);  // never shrinks
  std::unordered_map<const has::Thing*, const Origin*> origins GUARDED_BY(mu);
  // Keyed by zone reference, then location reference.
  std::map<std::string, std::map<std::string, std::weak_ptr<has::Thing>, std::less<>>, std::less<>> byReference
      GUARDED_BY(mu);

  void Add(const Zone& zone) REQUIRES(mu) {
    auto& refs = byReference[zone.ref];
    for (const auto& [lref, l] : zone.locations) {
      const Origin& o = *kept.insert(Origin{zone.ref, zone.name, lref, zone.environment}).first;
      origins[l.thing.get()] = &o;
      refs[lref] = l.thing;
    }
  }
  void Remove(const Zone& zone) REQUIRES(mu) {
    for (const auto& [lref, l] : zone.locations) origins.erase(l.thing.get());
    byReference.erase(zone.ref);
  }
};

Index& index() {
  static Index i;
  return i;
}

// The zone set each thread's loader works on when not the live one.
thread_local ZoneSet* target = nullptr;

}  // namespace

ZoneSet& Live() {
  static ZoneSet live;
  return live;
}

ZoneSet& Target() { return target != nullptr ? *target : Live(); }

LoadInto::LoadInto(ZoneSet& set) : previous_(target) { target = &set; }

LoadInto::~LoadInto() { target = previous_; }

std::map<std::string, Zone>& LoadedZones() { return Target().zones; }

void IndexLive() {
  Index& i = index();
  locks::WriterLock lock(i.mu);
  i.origins.clear();
  i.byReference.clear();
  for (const auto& [zref, zone] : Live().zones) i.Add(zone);
}

void Reindex(const std::vector<const Zone*>& leaving, const std::vector<const Zone*>& arriving) {
  Index& i = index();
  locks::WriterLock lock(i.mu);
  for (const Zone* z : leaving) i.Remove(*z);
  for (const Zone* z : arriving) i.Add(*z);
}

void GoLive(Zone& zone, bool locked) {
  attr::ReplaceStarts([](const has::Start&) { return false; }, zone.starts);
  zone.starts.clear();
  for (const auto& actor : std::exchange(zone.actors, {})) {
    // The copy stands where it was placed: nothing has moved it yet.
    const auto where = attr::FindLocate(actor)->Where();
    if (locked) {
      attr::FindAction(actor)->Schedule();
    } else {
      const attr::LockSet lock({where ? where->Outermost() : nullptr});
      attr::FindAction(actor)->Schedule();
    }
  }
}

void FreeSet(ZoneSet& set) {
  for (auto& [zref, zone] : set.zones) freeLocations(zone);
  set.zones.clear();
  set.crossSides.clear();
}

bool MatchPattern(std::string_view pattern, std::string_view name) {
  // Backtracking to the last star is enough for the names of one folder, which
  // hold no separator.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t starFrom = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starFrom = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos && name[starFrom] != '/') {
      p = star + 1;
      n = ++starFrom;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> ZoneFiles() {
  constexpr std::string_view kPattern = "*.zam";
  const fs::path dir = (fs::path(config::Server.DataDir) / "zones").lexically_normal();
  logging::Printf("Searching for zones matching: %s", (dir / kPattern).string());

  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (MatchPattern(kPattern, name)) names.push_back(std::move(name));
  }
  // Far more often a wrong data directory or a folder not copied than a wish.
  if (ec) {
    logging::Printf("Warning: the zone folder %s cannot be read: %s; the world is only the void", dir.string(),
                    ec.message());
  } else if (names.empty()) {
    logging::Printf("Warning: no zone file in %s; the world is only the void", dir.string());
  }
  // std::string compares as unsigned bytes.
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const auto& name : names) paths.push_back((dir / name).string());
  return paths;
}

Zone NewZone() {
  Zone zone;
  zone.ref = "ZONE_" + std::to_string(LoadedZones().size());
  zone.name = "Unknown";
  return zone;
}

namespace {
Zone readRecords(const std::string& file, std::string data);
}  // namespace

Zone LoadZone(const std::string& path) {
  const std::string file = fs::path(path).filename().string();
  const SourceScope inFile(file, -1);
  files::Contents bytes = files::ReadFile(path);
  const int error = bytes.openError != 0 ? bytes.openError : bytes.closeError;
  if (error != 0) {
    Zone zone = NewZone();
    zone.file = file;
    Problem p;
    p.kind = bytes.openError != 0 ? Problem::Kind::kCannotOpen : Problem::Kind::kCannotClose;
    p.source = Source{file, -1, 0};
    p.zone = zone.ref;
    p.target = files::ErrorText(error);
    p.text = logging::Sprintf(bytes.openError != 0 ? "Error loading %s: %s" : "Error closing %s: %s", file, p.target);
    Report(p);
    return zone;
  }
  return ReadZone(file, std::move(bytes.data));
}

Zone ReadZone(const std::string& file, std::string data) {
  // The zone offers its starts once it goes live, not as its records are read.
  attr::StartCollector starts;
  Zone zone = readRecords(file, std::move(data));
  zone.starts = starts.Take();
  return zone;
}

namespace {

Zone readRecords(const std::string& file, std::string data) {
  Zone zone = NewZone();
  zone.file = file;
  zone.digest = std::hash<std::string_view>()(data);
  zone.size = data.size();
  const SourceScope inFile(file, -1);
  const bool observed = Observed();
  recordjar::Jar jar;
  std::vector<recordjar::RecordLines> lines;
  if (observed) {
    auto read = recordjar::ReadLines(data, "description");
    jar = std::move(read.jar);
    lines = std::move(read.lines);
  } else {
    jar = recordjar::Read(data, "description");
  }
  std::string().swap(data);
  const auto emptyZone = [&] {
    Problem p;
    p.kind = Problem::Kind::kEmptyZone;
    p.source = Source{file, -1, zone.headerLine};
    p.zone = zone.ref;
    p.text = logging::Sprintf("Ignoring empty zone: %s", file);
    Report(p);
  };
  if (jar.empty()) {
    ObserveFile(zone);
    emptyZone();
    return zone;
  }

  std::size_t first = 0;
  if (const auto header = jar[0].find("ZONE"); header != jar[0].end()) {
    zone.name = header->second;
    if (const auto ref = jar[0].find("REF"); ref != jar[0].end()) zone.ref = recordjar::decode::Keyword(ref->second);
    if (const auto env = jar[0].find("ENVIRONMENT"); env != jar[0].end()) {
      zone.environment = text::TrimSpace(env->second);
    }
    if (observed) zone.headerLine = lines[0].first;
    first = 1;
  }
  ObserveFile(zone);
  if (first == jar.size()) {
    emptyZone();
    return zone;
  }

  logging::Printf("Loading %s: %s (%s)", file, zone.name, zone.ref);
  for (std::size_t i = first; i < jar.size(); ++i) {
    const int recno = static_cast<int>(i - first);
    recordjar::RecordLines where = observed ? std::move(lines[i]) : recordjar::RecordLines();
    const SourceScope atRecord(file, recno, where.first);
    recordjar::Record& record = jar[i];
    const auto refField = record.find("REF");
    if (refField == record.end()) {
      Problem p;
      p.kind = Problem::Kind::kNoReference;
      p.source = Source{file, recno, where.first};
      p.zone = zone.ref;
      p.text = logging::Sprintf("[Record %d]: Not added to zone, no reference found", recno);
      Report(p);
      continue;
    }
    std::string ref = recordjar::decode::Keyword(refField->second);
    auto thing = attr::NewThing();
    if (observed) {
      // A field at a time, each with its line, so that whatever a field's kind
      // logs about it has a place. Unmarshal builds every field on its own, in
      // the record's order, so the thing is the same.
      for (const auto& field : record) {
        const auto at = where.fields.find(field.first);
        const SourceScope atField(file, recno, at == where.fields.end() ? where.first : at->second.line);
        thing->Unmarshal(recno, recordjar::Record{field});
      }
    } else {
      thing->Unmarshal(recno, record);
    }

    const bool location = attr::FindExits(thing)->Found();
    TaggedThings& into = location ? zone.locations : zone.store;
    TaggedThing tagged{std::move(thing), std::move(record), recno, std::move(where)};
    if (const auto old = into.find(ref); old != into.end()) {
      Problem p;
      p.kind = location ? Problem::Kind::kDuplicateLocation : Problem::Kind::kDuplicateReference;
      p.source = Source{file, recno, LineOf(tagged, "REF")};
      p.field = "REF";
      p.zone = zone.ref;
      p.ref = ref;
      p.earlierLine = old->second.lines.first;
      p.text = location
                   ? logging::Sprintf("[Record %d] Warning: overwriting duplicate location reference %s", recno, ref)
                   : logging::Sprintf("[Record %d] Warning: overwriting duplicate reference reference %s", recno, ref);
      Report(p);
      // Never placed anywhere: freed, so that it does not count as a thing of
      // the world.
      old->second.thing->Free();
      old->second = std::move(tagged);
      ObserveRecord(zone, old->first, old->second);
    } else {
      const auto added = into.emplace(std::move(ref), std::move(tagged)).first;
      ObserveRecord(zone, added->first, added->second);
    }
  }
  recordjar::Jar().swap(jar);

  Assemble(zone);
  logging::Printf("Loaded %s: %s (%s)", file, zone.name, zone.ref);
  return zone;
}

}  // namespace

void KeepZone(Zone zone) {
  // The store is gone after assembly: only zones with a location are kept.
  if (zone.locations.empty() && zone.store.empty()) return;
  auto& zones = LoadedZones();
  if (const auto old = zones.find(zone.ref); old != zones.end()) {
    freeLocations(old->second);
    old->second = std::move(zone);
  } else {
    std::string ref = zone.ref;
    zones.emplace(std::move(ref), std::move(zone));
  }
}

void FinishLoading() {
  auto& zones = LoadedZones();
  if (zones.empty()) zones.emplace("VOID", CreateVoid());

  // Zone links need every zone; doors find their other side through the links.
  LinkupZones();
  DetagLocations();
  CheckDoorsHaveOtherSide();
  // A world loaded beside the live one stays still until a reload swaps it in.
  if (&Target() == &Live()) {
    IndexLive();
    for (auto& [zref, zone] : zones) GoLive(zone, false);
  }
  logging::Printf("Finished loading %d zones.", zones.size());
  // Loading leaves much garbage behind it and happens once.
  platform::ReleaseFreeMemory();
}

void LoadAll(const std::vector<std::string>& paths) {
  for (const auto& path : paths) KeepZone(LoadZone(path));
  FinishLoading();
}

}  // namespace internal

const Origin* FindOrigin(const has::Thing* location) {
  auto& i = internal::index();
  locks::ReaderLock lock(i.mu);
  const auto it = i.origins.find(location);
  return it == i.origins.end() ? nullptr : it->second;
}

std::shared_ptr<has::Thing> FindLocation(std::string_view zoneRef, std::string_view ref) {
  auto& i = internal::index();
  locks::ReaderLock lock(i.mu);
  const auto zone = i.byReference.find(zoneRef);
  if (zone == i.byReference.end()) return nullptr;
  const auto location = zone->second.find(ref);
  return location == zone->second.end() ? nullptr : location->second.lock();
}

std::vector<std::string> ZoneFiles() { return internal::ZoneFiles(); }

void Load() {
  logging::Printf("Loading zones");
  internal::LoadAll(internal::ZoneFiles());
}

}  // namespace zones
