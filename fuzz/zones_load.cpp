// Loads arbitrary bytes as a zone file next to a small zone that it may link
// into, first as the server loads and then as the checker does (which reads it
// with its lines). Whatever the
// file says, loading must end within the zone limits, build the same world both
// ways, report the same problems (logged, or handed to the observer), and leave
// no thing and no event behind once the world is freed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "attr/attr.hpp"
#include "event/event.hpp"
#include "logging/log.hpp"
#include "net/asio.hpp"
#include "recordjar/jar.hpp"
#include "zones/internal/zone.hpp"
#include "zones/source.hpp"
#include "zones/zones.hpp"

namespace {

constexpr std::string_view kNeighbour =
    "Zone: Neighbour\nRef: N\n%%\nRef: GATE\nName: the gate\nExits: S>LANE\nZonelinks: N>FUZZ/ROOM\n%%\n"
    "Ref: LANE\nName: the lane\nExits: N>GATE\nInventory: STONE\n%%\nRef: STONE\nName: a stone\nAlias: STONE\n%%\n";

// The deepest nesting below t, t counted, and the number of things in it.
void measure(const std::shared_ptr<has::Thing>& t, int depth, int& deepest, std::size_t& things) {
  if (depth > deepest) deepest = depth;
  ++things;
  // Beyond the limit something went wrong; stop before the stack does.
  if (depth > zones::kMaxNesting + 1) return;
  const auto inv = attr::FindInventory(t);
  for (const auto& list : {inv->Contents(), inv->Narratives(), inv->Disabled()}) {
    for (const auto& c : list) measure(c, depth + 1, deepest, things);
  }
}

struct World {
  std::size_t locations = 0;
  std::size_t things = 0;          // inside the locations
  std::vector<std::string> lines;  // logged, or reported, sorted
};

World load(std::string_view file, bool observed) {
  World w;
  std::vector<std::string> reported;
  if (observed) {
    zones::Observer o;
    o.problem = [&](const zones::Problem& p) { reported.push_back(p.text); };
    o.record = [](const zones::LoadedRecord&) {};
    zones::Observe(o);
  }
  {
    logging::Capture log;
    zones::internal::KeepZone(zones::internal::ReadZone("fuzz.zam", std::string(file)));
    zones::internal::KeepZone(zones::internal::ReadZone("neighbour.zam", std::string(kNeighbour)));
    zones::internal::FinishLoading();
    w.lines = log.Lines();
  }
  zones::Observe({});
  w.lines.insert(w.lines.end(), reported.begin(), reported.end());
  std::sort(w.lines.begin(), w.lines.end());

  const auto all = zones::Locations();
  w.locations = all.size();
  for (const auto& l : all) {
    int deepest = 0;
    std::size_t things = 0;
    measure(l.thing, 0, deepest, things);
    // A door's other side copies it: at most twice what the zones place.
    if (deepest > zones::kMaxNesting) std::abort();
    w.things += things - 1;
  }
  if (w.things > 2 * 2 * zones::kMaxThingsPerZone) std::abort();
  zones::Unload();
  return w;
}

}  // namespace

// A Start attribute stays registered until the next world goes live (the list
// of start locations skips those whose thing is gone), so an input with a Start
// keeps a little memory. libFuzzer would take that for a leak and scan the whole
// heap after every such input, which slows it down run by run. Leaks are still
// reported when the fuzzer ends, and every thing and event is counted below.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args(*argv, *argv + *argc);
  static char noLeakScans[] = "-detect_leaks=0";
  args.insert(args.begin() + 1, noLeakScans);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static asio::io_context events;  // never run: actions only wait
  static const bool ready = [] {
    attr::Init();
    event::Init(events);
    return true;
  }();
  (void)ready;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  // The reader that keeps lines reads what the server's reader reads, and
  // places every field of every record on a line of the input.
  const recordjar::LinedJar lined = recordjar::ReadLines(file, "description");
  if (lined.jar != recordjar::Read(file, "description") || lined.lines.size() != lined.jar.size()) std::abort();
  const auto lines = static_cast<int>(std::count(file.begin(), file.end(), '\n')) + 1;
  for (std::size_t i = 0; i < lined.jar.size(); ++i) {
    const auto& where = lined.lines[i];
    if (where.first < 1 || where.first > lines || where.fields.size() != lined.jar[i].size()) std::abort();
    for (const auto& [name, f] : where.fields) {
      if (!lined.jar[i].contains(name) || f.line < where.first || f.line > lines) std::abort();
    }
  }
  const std::uint64_t before = attr::ThingCount();
  const World served = load(file, false);
  const World checked = load(file, true);
  if (served.locations != checked.locations || served.things != checked.things || served.lines != checked.lines) {
    std::abort();
  }
  if (attr::ThingCount() != before) std::abort();
  // Freed things call off their actions; the calls run on the context.
  events.restart();
  events.poll();
  if (event::Pending() != 0) std::abort();
  return 0;
}
