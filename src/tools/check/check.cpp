/*
 * Turns a loaded world into a sorted list of findings for its builders. Check passes one Findings
 * collector through the checks in turn: the loader's own log lines and the dropped zones first,
 * then, unless the world is the void, the starts, the exits and the single records. Some checks
 * walk the linked locations and others the raw records, since a mistake that the loader passes
 * over shows only in the difference between the two. The world is only read. The verb table must
 * be built with InitCommands before Check, which compares veto commands with it.
 */
#include "tools/check/check.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "log/log.hpp"
#include "recordjar/decode/decode.hpp"

namespace tools::check {

namespace {

using world::World;

// Collects findings in the order the checks report them; Check sorts them afterwards.
class Findings {
 public:
  // A record number means nothing without its file, so a source with no file becomes a finding
  // about the whole world, just as World makes.
  void Add(const zones::Source& at, Level level, std::string message) {
    all_.push_back(Finding{at.file, at.file.empty() ? -1 : at.record, level, std::move(message)});
  }
  void World(Level level, std::string message) { all_.push_back(Finding{"", -1, level, std::move(message)}); }
  // Moves the list out, so it is called once, after the last check.
  std::vector<Finding> Take() { return std::move(all_); }

 private:
  std::vector<Finding> all_;
};

// A missing field and an empty one look the same to the caller. Where the difference matters, as
// in vetoes, the record is searched directly.
std::string field(const recordjar::Record& r, const std::string& name) {
  const auto it = r.find(name);
  return it == r.end() ? std::string() : it->second;
}

// How one location names another in a message: by reference within its zone,
// by zone and reference beyond it.
std::string placeName(const zones::Location& from, const zones::Location& to) {
  return from.zone == to.zone ? to.ref : to.zone + "/" + to.ref;
}

// Recognises the loader's message by its wording, either bare or behind a "[Record: ...]" prefix.
// If that wording changes, these lines are reported as errors instead of warnings.
bool unknownAttributeLine(const std::string& line) {
  return line.starts_with("Unknown attribute: ") ||
         (line.starts_with("[Record: ") && line.find("] Unknown attribute: ") != std::string::npos);
}

void loaderLines(const World& w, Findings& out) {
  for (const auto& line : w.Log()) {
    if (world::Progress(line.text)) continue;
    // A field no kind knows costs only that field; everything else the loader
    // reports loses a thing, a link or a zone.
    out.Add(line.source, unknownAttributeLine(line.text) ? Level::kWarning : Level::kError, line.text);
  }
}

// Files whose zone did not make it into the world although they held records:
// the loader drops them without a word.
void droppedZones(const World& w, Findings& out) {
  // Both maps are filled from the locations that survived loading, so a file absent from the first
  // contributed none.
  std::map<std::string, std::string> keptZoneOfFile;  // file -> zone ref
  std::map<std::string, std::string> fileOfZone;      // zone ref -> file kept
  for (const auto& l : w.Locations()) {
    keptZoneOfFile[l.source.file] = l.zone;
    fileOfZone[l.zone] = l.source.file;
  }
  // Built from the raw records, which include those of dropped zones. One location record anywhere
  // in the file is enough to set the flag.
  std::map<std::string, std::pair<std::string, bool>> seen;  // file -> (zone ref, has a location)
  for (const auto& r : w.Records()) {
    auto& s = seen[r.source.file];
    s.first = r.zone;
    s.second = s.second || r.location;
  }
  for (const auto& file : w.Files()) {
    const auto s = seen.find(file);
    // A file without records has lost nothing, and a file with a surviving location was kept. For
    // example, if a.zone and b.zone share a Ref and only b.zone has locations in the world, a.zone
    // gets past this line and is reported as replaced by b.zone.
    if (s == seen.end() || keptZoneOfFile.contains(file)) continue;
    const zones::Source at{file, -1};
    const auto& [zone, hasLocation] = s->second;
    if (!hasLocation) {
      out.Add(at, Level::kError, "zone " + zone + " has no location, so the world leaves it out");
    } else if (const auto by = fileOfZone.find(zone); by != fileOfZone.end()) {
      out.Add(at, Level::kError, "zone " + zone + " is replaced by " + by->second + ", which has the same Ref");
    }
  }
}

// The void is recognised as a single location that comes from no file.
bool isVoid(const World& w) { return w.Locations().size() == 1 && w.Locations()[0].source.file.empty(); }

void starts(const World& w, Findings& out) {
  for (const auto& l : w.Locations()) {
    if (world::IsStart(l.thing)) return;
  }
  out.World(Level::kError, "no location has Start: players cannot enter the world");
}

// Exits are followed whatever their doors say, as players can open doors.
std::unordered_set<const has::Thing*> reachableFromStarts(const World& w) {
  // Breadth-first search from all starts at once. A location is marked when it is queued, not when
  // it is taken out, so loops end and none is queued twice. The queue points into the world's own
  // list of locations.
  std::unordered_set<const has::Thing*> seen;
  std::deque<const zones::Location*> queue;
  for (const auto& l : w.Locations()) {
    if (world::IsStart(l.thing) && seen.insert(l.thing.get()).second) queue.push_back(&l);
  }
  while (!queue.empty()) {
    const auto* l = queue.front();
    queue.pop_front();
    for (const auto& inv : attr::FindExits(l->thing)->Surrounding()) {
      const auto* to = w.LocationOf(inv);
      if (to != nullptr && seen.insert(to->thing.get()).second) queue.push_back(to);
    }
  }
  return seen;
}

void exits(const World& w, Findings& out) {
  const auto reachable = reachableFromStarts(w);
  // With no start at all, every location would be unreachable. The starts check already reports
  // that once, so the reachability warning is held back.
  const bool anyStart = !reachable.empty();
  for (const auto& l : w.Locations()) {
    const auto ex = attr::FindExits(l.thing);
    const auto here = attr::FindInventory(l.thing);
    if (anyStart && !reachable.contains(l.thing.get())) {
      out.Add(l.source, Level::kWarning, "location " + l.ref + " cannot be reached from any start");
    }
    if (ex->Surrounding().empty()) out.Add(l.source, Level::kWarning, "location " + l.ref + " has no exits");
    for (const has::Direction d : has::kAllDirections) {
      const auto* to = w.LocationOf(ex->LeadsTo(d));
      if (to == nullptr) continue;
      const auto back = attr::FindExits(to->thing);
      const has::Direction opposite = attr::Opposite(d);
      // Going through an exit and then the opposite way should lead back here. Inventories are
      // compared by identity, as exits lead to inventories.
      if (back->LeadsTo(opposite) == here) continue;
      std::string way;
      // Gathers every exit of the other location that does lead back, to tell a twisted passage
      // from a one-way one. If north from A leads to B and only west from B leads to A, A is told
      // that north comes back west, not south; B's own turn reports that west comes back north,
      // not east.
      for (const has::Direction e : has::kAllDirections) {
        if (back->LeadsTo(e) == here) way += (way.empty() ? "" : ", ") + attr::DirectionName(e);
      }
      const std::string exit = "exit " + attr::DirectionName(d) + " to " + placeName(l, *to);
      if (way.empty()) {
        out.Add(l.source, Level::kWarning, exit + " is one-way: no exit of " + to->ref + " leads back");
      } else {
        out.Add(l.source, Level::kWarning, exit + " comes back " + way + ", not " + attr::DirectionName(opposite));
      }
    }
  }
}

// Words are runs of ASCII letters; any other byte ends one, so punctuation and line breaks need no
// handling. Setting bit 0x20 turns a capital into its small letter: 'A' is 0x41, 'a' is 0x61.
std::vector<std::string> lowerWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word += static_cast<char>(c | 0x20);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // built.
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The phrases by which a description sends a player somewhere: "to the south",
// "leads north", "lies east", also with "back" ("leads back west"). "lies" and
// "to the" take only the eight compass points: "lies down" is no way out.
void describedWays(const zones::Location& l, const recordjar::Record& record, Findings& out) {
  // Each word is tried as the beginning of a phrase, with at running ahead to where the direction
  // should stand. For "leads back west", at moves from "back" to "west", and the phrase becomes
  // "leads back".
  const auto words = lowerWords(field(record, "DESCRIPTION"));
  const auto ex = attr::FindExits(l.thing);
  std::set<std::string> told;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string phrase;
    std::size_t at = i + 1;
    bool compassOnly = true;
    if (words[i] == "to" && at < words.size() && words[at] == "the") {
      phrase = "to the";
      ++at;
    } else if (words[i] == "leads" || words[i] == "lead") {
      phrase = words[i];
      compassOnly = false;
    } else if (words[i] == "lies" || words[i] == "lie") {
      phrase = words[i];
    } else {
      continue;
    }
    // "to the back" is left alone, since it names a part of a room and not a way back.
    if (phrase != "to the" && at < words.size() && words[at] == "back") {
      phrase += " back";
      ++at;
    }
    if (at >= words.size()) continue;
    const auto d = attr::NormalizeDirection(words[at]);
    if (!d.Ok() || words[at] != attr::DirectionName(d.direction)) continue;  // only words spelt out in full
    // Relies on the eight compass points coming before kUp in the enumeration.
    if (compassOnly && d.direction >= has::Direction::kUp) continue;
    if (ex->LeadsTo(d.direction)) continue;
    const std::string said = phrase + " " + words[at];
    // The same phrase with the same direction is reported once per location, but "to the north"
    // and "leads north" count as two.
    if (!told.insert(said).second) continue;
    out.Add(l.source, Level::kWarning,
            "description says \"" + said + "\" but there is no exit " + attr::DirectionName(d.direction));
  }
}

// Verbs whose commands ask the vetoes of a thing, and of a location.
const std::set<std::string, std::less<>> kThingVetoVerbs = {"DROP", "EXAM", "EXAMINE", "GET", "JUNK", "PUT", "TAKE"};
// These sets are kept by hand. When a command starts or stops asking vetoes, they must change with
// it, or the warnings mislead builders.
const std::set<std::string, std::less<>> kLocationVetoVerbs = {"DROP", "GET"};

bool moveVerb(std::string_view verb) { return attr::NormalizeDirection(verb).Ok(); }

// Tests each veto from the general to the particular, and the first reason that it cannot work is
// the only one reported. Directions are tested before the thing verbs, because they are not in
// that set and would otherwise be called commands that ask no vetoes.
void vetoes(const world::Record& r, const std::set<std::string, std::less<>>& verbs, Findings& out) {
  const auto it = r.fields.find("VETOES");
  if (it == r.fields.end()) return;
  // When a Door answers instead, no single veto matters, so one warning stands for the whole
  // field.
  if (r.vetoesShadowed) {
    out.Add(r.source, Level::kWarning, "the Vetoes of " + r.ref + " are never asked: its Door answers for it");
  }
  for (const auto& item : recordjar::decode::StringList(it->second)) {
    const auto [verb, message] = recordjar::decode::KeyedString(item);
    if (verb.empty() || message.empty()) {
      out.Add(r.source, Level::kWarning,
              "veto \"" + item + "\" is dropped: it needs a command, a separator other than a colon, and a message");
      continue;
    }
    const std::string veto = "veto for " + verb;
    if (!verbs.contains(verb)) {
      out.Add(r.source, Level::kWarning, veto + ": no command has that verb");
    } else if (r.location) {
      if (!kLocationVetoVerbs.contains(verb)) {
        out.Add(r.source, Level::kWarning, veto + " is never asked: a location is asked about GET and DROP only");
      }
    } else if (moveVerb(verb)) {
      if (!r.narrative) {
        out.Add(r.source, Level::kWarning, veto + " is never asked: walking asks only narratives");
      }
    } else if (!kThingVetoVerbs.contains(verb)) {
      out.Add(r.source, Level::kWarning, veto + " is never asked: that command asks no vetoes");
    } else if (r.narrative && (verb == "JUNK" || verb == "DROP")) {
      out.Add(r.source, Level::kWarning, veto + " is never asked: a narrative is never carried or junked");
    }
  }
}

// Exit and zone link words that the loader skips without a word: no separator,
// or nothing after it.
void linkWords(const world::Record& r, Findings& out) {
  using recordjar::decode::PairList;
  const std::string need = " is skipped: it needs a direction, a separator and a location";
  for (const auto& [word, target] : PairList(field(r.fields, "EXITS"))) {
    if (target.empty()) out.Add(r.source, Level::kWarning, "exit \"" + word + "\"" + need);
  }
  for (const auto& [word, target] : PairList(field(r.fields, "ZONELINKS"))) {
    // The target of a zone link is itself a list of zone and location pairs. An empty target, or
    // one pair without a location, makes the link incomplete.
    bool whole = !target.empty();
    for (const auto& [zone, location] : PairList(target)) whole = whole && !location.empty();
    if (!whole) out.Add(r.source, Level::kWarning, "zone link \"" + word + "\"" + need + " in another zone");
  }
}

void records(const World& w, const std::set<std::string, std::less<>>& verbs, Findings& out) {
  // What each file places: the references its Inventory fields name.
  std::map<std::string, std::set<std::string>> inventoried;
  // References are gathered from all records before any is judged, because an Inventory may name a
  // record that comes later. They are kept per file, so a reference in one file does not place a
  // thing in another.
  for (const auto& r : w.Records()) {
    for (const auto& ref : recordjar::decode::KeywordList(field(r.fields, "INVENTORY")))
      inventoried[r.source.file].insert(ref);
  }
  std::map<std::string, std::set<std::string>> locationRefs;
  for (const auto& r : w.Records()) {
    if (r.location) locationRefs[r.source.file].insert(r.ref);
  }
  // Finds the linked location for a raw record by file and record number. Locations of dropped
  // zones have no entry, and their descriptions are not compared with exits.
  std::map<std::pair<std::string, int>, const zones::Location*> kept;
  for (const auto& l : w.Locations()) kept[{l.source.file, l.source.record}] = &l;

  for (const auto& r : w.Records()) {
    if (r.fields.contains("EXIT")) {
      out.Add(r.source, Level::kWarning, "field Exit is never linked: write Exits");
    }
    if (r.fields.contains("INV")) {
      out.Add(r.source, Level::kWarning, "field Inv places nothing: write Inventory");
    }
    vetoes(r, verbs, out);
    if (r.location) {
      linkWords(r, out);
      if (const auto l = kept.find({r.source.file, r.source.record}); l != kept.end()) {
        describedWays(*l->second, r.fields, out);
      }
      // The checks below concern things only.
      continue;
    }
    for (const auto& ref : recordjar::decode::KeywordList(field(r.fields, "INVENTORY"))) {
      if (locationRefs[r.source.file].contains(ref)) {
        out.Add(r.source, Level::kWarning, "Inventory names the location " + ref + ", which nothing can hold");
      }
    }
    if (r.door && !r.narrative) {
      out.Add(r.source, Level::kWarning, "door " + r.ref + " is not a Narrative, so it blocks no one");
    }
    const bool placed = inventoried[r.source.file].contains(r.ref) ||
                        !recordjar::decode::KeywordList(field(r.fields, "LOCATION")).empty();
    if (!placed) {
      out.Add(r.source, Level::kWarning, "thing " + r.ref + " is placed nowhere: no Inventory names it, no Location");
      // Advice on Reset and Cleanup is of no use for a thing that is not in the world yet.
      continue;
    }
    // Only things a player can carry off need a way home. Narratives, doors and things that veto
    // GET stay where they are.
    if (r.narrative || r.getVetoed || r.door) continue;
    const std::string thing = "portable thing " + r.ref;
    if (!r.hasReset && !r.hasCleanup) {
      out.Add(r.source, Level::kWarning, thing + " has no Reset or Cleanup: once carried off it never comes home");
    } else if (!r.hasReset) {
      out.Add(r.source, Level::kWarning, thing + " has no Reset: once junked or cleaned up it is gone for good");
    } else if (!r.hasCleanup) {
      out.Add(r.source, Level::kWarning, thing + " has no Cleanup: dropped away from home, it stays there");
    }
  }
}

}  // namespace

// May be called from several threads: latecomers wait for the first call to finish. If building
// the tables throws, the next call tries again.
void InitCommands() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The command layer logs the size of its buffer pool, which is no finding.
    const logging::Redirect quiet([](std::string_view) {});
    cmd::Init();
  });
}

std::vector<Finding> Check(const World& w) {
  Findings out;
  const auto all = cmd::Verbs();
  const std::set<std::string, std::less<>> verbs(all.begin(), all.end());

  loaderLines(w, out);
  droppedZones(w, out);
  // The loader's lines and dropped zones are reported even for the void, as they explain why it is
  // empty. The other checks would only complain about the placeholder location.
  if (isVoid(w)) {
    out.World(Level::kError, "no zone file yields a zone: the world is the void");
  } else {
    starts(w, out);
    exits(w, out);
    records(w, verbs, out);
  }

  auto found = out.Take();
  std::map<std::string, std::size_t> order;
  // The size is taken before the insertion, so files are numbered 0, 1, 2 in load order, and a
  // file listed twice keeps its first number.
  for (const auto& f : w.Files()) order.emplace(f, order.size());
  // Findings without a file, or with one not in the list, rank after all files. With files a and
  // b, record 3 of a ranks (0, 3), b as a whole (1, -1) and the world (2, -1), so a file-wide
  // finding comes before those of its records.
  const auto rank = [&](const Finding& f) {
    const auto it = f.file.empty() ? order.end() : order.find(f.file);
    return std::pair(it == order.end() ? order.size() : it->second, f.record);
  };
  // Stable, so findings about the same record stay in the order of the checks, the loader's lines
  // first.
  std::stable_sort(found.begin(), found.end(), [&](const Finding& a, const Finding& b) { return rank(a) < rank(b); });
  return found;
}

// Gives "a.zone:3: warning: ..." for a record; record 0 is a real record and is printed, while -1
// is left out.
std::string Text(const Finding& f) {
  std::string place = f.file.empty() ? "world" : f.file;
  if (!f.file.empty() && f.record >= 0) place += ":" + std::to_string(f.record);
  return place + ": " + (f.level == Level::kError ? "error" : "warning") + ": " + f.message;
}

std::string Json(const Finding& f) {
  nlohmann::ordered_json j;
  // A default-constructed JSON value is null. The ordered type writes the keys in the order they
  // are set here.
  j["file"] = f.file.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(f.file);
  j["record"] = f.file.empty() || f.record < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(f.record);
  j["level"] = f.level == Level::kError ? "error" : "warning";
  j["message"] = f.message;
  // Zone files are not required to be UTF-8; JSON is.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool HasErrors(const std::vector<Finding>& findings) {
  return std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.level == Level::kError; });
}

}  // namespace tools::check
