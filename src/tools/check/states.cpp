/*
 * Checks the saved player states of a data directory against a loaded world. Each file is decoded
 * for its content and split again for its line numbers, so that a finding can point at the record
 * it concerns. A file that cannot be read or decoded gives one error and the check goes on with
 * the next.
 */
#include "tools/check/states.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "files/files.hpp"
#include "persist/state.hpp"
#include "recordjar/jar.hpp"

namespace tools::check {

namespace {

namespace fs = std::filesystem;

// The line a record of the file starts on, for a finding; 0, the file as a
// whole, for a record that is not there (a file cut short).
int lineOf(const recordjar::LinedJar& lined, int record) {
  // The sign is tested first, since a negative number cast to size_t would become a huge one.
  if (record < 0 || static_cast<std::size_t>(record) >= lined.lines.size()) return 0;
  return lined.lines[static_cast<std::size_t>(record)].first;
}

}  // namespace

std::vector<Finding> CheckStates(const std::string& dataDir, const world::World& world) {
  std::set<std::pair<std::string, std::string>> places;
  for (const auto& l : world.Locations()) places.emplace(l.zone, l.ref);
  // Zone and ref are compared as a pair, so the same ref in another zone does not count as the
  // place.
  const auto missing = [&places](const persist::Place& p) { return !places.contains({p.zone, p.ref}); };
  std::vector<std::string> names;
  std::error_code ec;
  // If the players directory is absent, ec is set at once, the loop does not run and there are no
  // findings.
  for (fs::directory_iterator it(fs::path(dataDir) / "players", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.ends_with(".state.zam")) names.push_back(std::move(name));
  }
  // Directory order is unspecified; sorting gives the same report on each run.
  std::sort(names.begin(), names.end());
  std::vector<Finding> out;
  for (const auto& name : names) {
    const std::string file = "players/" + name;
    const files::Contents bytes =
        files::ReadFile((fs::path(dataDir) / "players" / name).string(), persist::kMaxFileBytes + 1);
    if (bytes.openError != 0) {
      out.push_back({file, 0, Level::kError, "cannot be read: " + files::ErrorText(bytes.openError)});
      continue;
    }
    const persist::Decoded d = persist::Decode(bytes.data);
    // Made from the same bytes as d, so that the record numbers in d can be looked up in its
    // lines.
    const recordjar::LinedJar lined = recordjar::ReadLines(bytes.data, persist::kFreeText);
    if (!d.state) {
      out.push_back(
          {file, lineOf(lined, d.record), Level::kError,
           "broken player state: " + d.error + "; the server sets it aside and the player enters with nothing"});
      continue;
    }
    // A state without a saved location is passed over; only one that names a place the world lacks
    // is reported.
    if (const auto& at = d.state->location; at && missing(*at)) {
      out.push_back({file, lineOf(lined, 0), Level::kWarning,
                     "saved location " + at->zone + "/" + at->ref + " no longer exists: the player enters at a start"});
    }
    for (std::size_t i = 0; i < d.state->things.size(); ++i) {
      const auto& origin = d.state->things[i].originPlace;
      if (origin && missing(*origin)) {
        // The header comes first, so thing i is record i + 1.
        out.push_back({file, lineOf(lined, static_cast<int>(i + 1)), Level::kWarning,
                       "origin " + origin->zone + "/" + origin->ref + " no longer exists: the thing has none"});
      }
    }
  }
  return out;
}

}  // namespace tools::check
