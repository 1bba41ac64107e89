#include "zones/zones.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(HEARTH_HAVE_TCMALLOC)
#include <gperftools/malloc_extension.h>
#else
#include <malloc.h>
#endif

#include "attr/attr.hpp"
#include "config/config.hpp"
#include "log/log.hpp"
#include "recordjar/decode/decode.hpp"
#include "zones/internal/zone.hpp"

namespace zones {

namespace internal {

namespace {

namespace fs = std::filesystem;

std::string errorText(int error) { return std::generic_category().message(error); }

// The whole file, or the text of the error that stopped opening or closing it.
// A read error ends the data where it happened, as the end of the file would.
struct FileBytes {
  std::string data;
  std::string openError;
  std::string closeError;
};

FileBytes readFile(const std::string& path) {
  FileBytes out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.openError = errorText(errno);
    return out;
  }
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.data.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) out.closeError = errorText(errno);
  return out;
}

// A zone that a later file with the same reference replaces leaves the world:
// freeing it keeps the count of things to those in the world.
void freeLocations(Zone& zone) {
  for (auto& [ref, l] : zone.locations) {
    attr::LockSet lock({attr::FindInventory(l.thing)});
    l.thing->Free();
  }
}

// Locations stay in the world for the life of the process, so their addresses
// are never reused while the index holds them.
std::unordered_map<const has::Thing*, Origin>& origins() {
  static std::unordered_map<const has::Thing*, Origin> index;
  return index;
}

void indexOrigins() {
  auto& index = origins();
  index.clear();
  for (const auto& [zref, zone] : loadedZones()) {
    for (const auto& [lref, l] : zone.locations) index[l.thing.get()] = Origin{zref, zone.name, lref};
  }
}

void releaseFreeMemory() {
#if defined(HEARTH_HAVE_TCMALLOC)
  MallocExtension::instance()->ReleaseFreeMemory();
#else
  malloc_trim(0);
#endif
}

}  // namespace

std::map<std::string, Zone>& loadedZones() {
  static std::map<std::string, Zone> zones;
  return zones;
}

bool matchPattern(std::string_view pattern, std::string_view name) {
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

std::vector<std::string> zoneFiles() {
  constexpr std::string_view kPattern = "*.zam";
  const fs::path dir = (fs::path(config::Server.DataDir) / "zones").lexically_normal();
  logging::Printf("Searching for zones matching: %s", (dir / kPattern).string());

  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (matchPattern(kPattern, name)) names.push_back(std::move(name));
  }
  // std::string compares as unsigned bytes.
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const auto& name : names) paths.push_back((dir / name).string());
  return paths;
}

Zone newZone() {
  Zone zone;
  zone.ref = "ZONE_" + std::to_string(loadedZones().size());
  zone.name = "Unknown";
  return zone;
}

Zone loadZone(const std::string& path) {
  Zone zone = newZone();
  const std::string file = fs::path(path).filename().string();

  FileBytes bytes = readFile(path);
  if (!bytes.openError.empty()) {
    logging::Printf("Error loading %s: %s", file, bytes.openError);
    return zone;
  }
  if (!bytes.closeError.empty()) {
    logging::Printf("Error closing %s: %s", file, bytes.closeError);
    return zone;
  }
  recordjar::Jar jar = recordjar::Read(bytes.data, "description");
  std::string().swap(bytes.data);
  if (jar.empty()) {
    logging::Printf("Ignoring empty zone: %s", file);
    return zone;
  }

  std::size_t first = 0;
  if (const auto header = jar[0].find("ZONE"); header != jar[0].end()) {
    zone.name = header->second;
    if (const auto ref = jar[0].find("REF"); ref != jar[0].end()) zone.ref = recordjar::decode::Keyword(ref->second);
    first = 1;
  }
  if (first == jar.size()) {
    logging::Printf("Ignoring empty zone: %s", file);
    return zone;
  }

  logging::Printf("Loading %s: %s (%s)", file, zone.name, zone.ref);
  for (std::size_t i = first; i < jar.size(); ++i) {
    const int recno = static_cast<int>(i - first);
    recordjar::Record& record = jar[i];
    const auto refField = record.find("REF");
    if (refField == record.end()) {
      logging::Printf("[Record %d]: Not added to zone, no reference found", recno);
      continue;
    }
    std::string ref = recordjar::decode::Keyword(refField->second);
    auto thing = attr::NewThing();
    thing->Unmarshal(recno, record);

    const bool location = attr::FindExits(thing)->Found();
    TaggedThings& into = location ? zone.locations : zone.store;
    if (const auto old = into.find(ref); old != into.end()) {
      if (location) {
        logging::Printf("[Record %d] Warning: overwriting duplicate location reference %s", recno, ref);
      } else {
        logging::Printf("[Record %d] Warning: overwriting duplicate reference reference %s", recno, ref);
      }
      // Never placed anywhere: freed, so that it does not count as a thing of
      // the world.
      old->second.thing->Free();
      old->second = TaggedThing{std::move(thing), std::move(record)};
    } else {
      into.emplace(std::move(ref), TaggedThing{std::move(thing), std::move(record)});
    }
  }
  recordjar::Jar().swap(jar);

  assemble(zone);
  logging::Printf("Loaded %s: %s (%s)", file, zone.name, zone.ref);
  return zone;
}

}  // namespace internal

const Origin* FindOrigin(const has::Thing* location) {
  const auto& index = internal::origins();
  const auto it = index.find(location);
  return it == index.end() ? nullptr : &it->second;
}

void Load() {
  using namespace internal;
  logging::Printf("Loading zones");
  auto& zones = loadedZones();
  for (const auto& path : zoneFiles()) {
    Zone zone = loadZone(path);
    // The store is gone after assembly: only zones with a location are kept.
    if (zone.locations.empty() && zone.store.empty()) continue;
    if (const auto old = zones.find(zone.ref); old != zones.end()) {
      freeLocations(old->second);
      old->second = std::move(zone);
    } else {
      std::string ref = zone.ref;
      zones.emplace(std::move(ref), std::move(zone));
    }
  }
  if (zones.empty()) zones.emplace("VOID", createVoid());

  // Zone links need every zone; doors find their other side through the links.
  linkupZones();
  detagLocations();
  checkDoorsHaveOtherSide();
  indexOrigins();
  logging::Printf("Finished loading %d zones.", zones.size());
  releaseFreeMemory();
}

}  // namespace zones
