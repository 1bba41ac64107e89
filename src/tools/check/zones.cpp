#include "tools/check/zones.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "logging/log.hpp"
#include "recordjar/decode/decode.hpp"
#include "tools/check/fields.hpp"
#include "zones/zones.hpp"

namespace tools::check {

namespace {

using world::World;
using Kind = zones::Problem::Kind;

class Findings {
 public:
  void At(const std::string& file, int line, Level level, std::string message) {
    all_.push_back(Finding{file, line, level, std::move(message)});
  }
  void At(const world::Record& r, const std::string& field, Level level, std::string message) {
    At(r.source.file, r.LineOf(field), level, std::move(message));
  }
  void World(Level level, std::string message) { all_.push_back(Finding{"", 0, level, std::move(message)}); }
  std::vector<Finding> Take() { return std::move(all_); }

 private:
  std::vector<Finding> all_;
};

std::string field(const recordjar::Record& r, const std::string& name) {
  const auto it = r.find(name);
  return it == r.end() ? std::string() : it->second;
}

// How one location names another in a message: by reference within its zone,
// by zone and reference beyond it, as zone links are written.
std::string placeName(const zones::Location& from, const zones::Location& to) {
  return from.zone == to.zone ? to.ref : to.zone + "/" + to.ref;
}

bool zoneLoaded(const World& w, const std::string& zone) {
  for (const auto& l : w.Locations()) {
    if (l.zone == zone) return true;
  }
  return false;
}

// The loader's problems in words of the checker; every one costs the world a
// record, a thing, an exit or a zone.
std::optional<std::string> problemMessage(const World& w, const zones::Problem& p) {
  const std::string nests = std::to_string(zones::kMaxNesting);
  const std::string most = std::to_string(zones::kMaxThingsPerZone);
  switch (p.kind) {
    case Kind::kCannotOpen:
      return "cannot read the file: " + p.target;
    case Kind::kCannotClose:
      return "error closing the file: " + p.target;
    case Kind::kEmptyZone:
      return p.source.line > 0 ? "zone " + p.zone + " has no records besides its header, so the world leaves it out"
                               : "the file holds no records, so the world leaves it out";
    case Kind::kNoReference:
      return "record without Ref is not loaded";
    case Kind::kDuplicateLocation:
      return "location " + p.ref + " is defined again: this record replaces the one at line " +
             std::to_string(p.earlierLine);
    case Kind::kDuplicateReference:
      return "thing " + p.ref + " is defined again: this record replaces the one at line " +
             std::to_string(p.earlierLine);
    case Kind::kRecursiveInventory:
      return "cannot put " + p.target + " into " + p.ref + ": a thing would be inside itself";
    case Kind::kRecursiveLocation:
      return "cannot put " + p.ref + " into " + p.target + ": a thing would be inside itself";
    case Kind::kInventoryNotFound:
      // A Location naming nothing is reported once, by kLocationNotFound.
      if (p.field != "INVENTORY") return std::nullopt;
      return p.targetIsLocation ? "Inventory names the location " + p.target + ": only things can be placed"
                                : "Inventory names " + p.target + ", which is nothing in this zone";
    case Kind::kLocationNotFound:
      return "Location names " + p.target + ", which is nothing in this zone";
    case Kind::kInvalidDirection:
      return "Exits: " + p.target + " is not a direction, so the exit is skipped";
    case Kind::kMissingExit:
      return "exit " + p.direction + " leads to " + p.target + ", which is no location in this zone";
    case Kind::kZoneLinkDirection:
      return "Zonelinks: " + p.target + " is not a direction, so the link is skipped";
    case Kind::kZoneLinkNotFound: {
      const std::string link = "zone link " + p.direction + " leads to " + p.targetZone + "/" + p.target;
      return zoneLoaded(w, p.targetZone) ? link + ", but zone " + p.targetZone + " has no location " + p.target
                                         : link + ", but no zone " + p.targetZone + " is loaded";
    }
    case Kind::kTooDeep:
      return "cannot put " + p.target + " into " + p.location + ": one copy is " + std::to_string(p.count) +
             " levels deep, and things nest at most " + nests;
    case Kind::kTooMany:
      return "cannot put " + p.target + " into " + p.location + ": the zone would place more than " + most + " things";
  }
  return std::nullopt;
}

void problems(const World& w, Findings& out) {
  for (const auto& p : w.Problems()) {
    if (auto message = problemMessage(w, p)) out.At(p.source.file, p.source.line, Level::kError, std::move(*message));
  }
}

std::string titleCase(std::string_view upper) {
  std::string out(upper);
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

// A field no kind knows. Close to a field that a kind knows, it is most likely
// that field misspelt, which then does nothing: an error. Otherwise it may be
// the builder's own note.
void unknownField(const World& w, const world::LogLine& line, std::string_view name, Findings& out) {
  std::string written = titleCase(name);
  if (const auto* r = w.RecordAt(line.source)) {
    if (const auto f = r->lines.fields.find(std::string(name)); f != r->lines.fields.end() && !f->second.name.empty())
      written = f->second.name;
  }
  if (const auto similar = SimilarField(name)) {
    out.At(line.source.file, line.source.line, Level::kError,
           "unknown field " + written + ": did you mean " + *similar + "?");
  } else {
    out.At(line.source.file, line.source.line, Level::kWarning, "unknown field " + written + " is ignored");
  }
}

// What other modules logged while the loader built things: unknown fields,
// values that do not decode.
void loggedLines(const World& w, Findings& out) {
  constexpr std::string_view kUnknown = "Unknown attribute: ";
  for (const auto& line : w.Log()) {
    const std::string_view text = line.text;
    // A door without another side is found by doors() below, at the door's record.
    if (text.starts_with("There is no exit ") && text.find(" for Door ") != std::string_view::npos) continue;
    if (const auto at = text.find(kUnknown);
        at != std::string_view::npos && (at == 0 || text.starts_with("[Record: "))) {
      unknownField(w, line, text.substr(at + kUnknown.size()), out);
      continue;
    }
    out.At(line.source.file, line.source.line, Level::kError, line.text);
  }
}

// Files whose zone did not make it into the world although they held records:
// the loader drops them without a word.
void droppedZones(const World& w, Findings& out) {
  std::map<std::string, std::string> fileOfZone;  // zone ref -> file kept
  std::set<std::string> kept;
  for (const auto& l : w.Locations()) {
    kept.insert(l.source.file);
    fileOfZone[l.zone] = l.source.file;
  }
  std::map<std::string, bool> hasLocation;  // file -> one of its records is a location
  for (const auto& r : w.Records()) hasLocation[r.source.file] = hasLocation[r.source.file] || r.location;
  for (const auto& f : w.Files()) {
    const auto seen = hasLocation.find(f.name);
    if (seen == hasLocation.end() || kept.contains(f.name)) continue;
    if (!seen->second) {
      out.At(f.name, f.headerLine, Level::kError, "zone " + f.zone + " has no location, so the world leaves it out");
    } else if (const auto by = fileOfZone.find(f.zone); by != fileOfZone.end()) {
      out.At(f.name, f.headerLine, Level::kError,
             "zone " + f.zone + " is replaced by " + by->second + ", which has the same Ref");
    }
  }
}

bool isVoid(const World& w) { return w.Locations().size() == 1 && w.Locations()[0].source.file.empty(); }

void starts(const World& w, Findings& out) {
  for (const auto& l : w.Locations()) {
    if (world::IsStart(l.thing)) return;
  }
  out.World(Level::kError, "no location has Start: players cannot enter the world");
}

// Exits are followed whatever their doors say, as players can open doors.
std::unordered_set<const has::Thing*> reachableFromStarts(const World& w) {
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
  const bool anyStart = !reachable.empty();
  for (const auto& l : w.Locations()) {
    const auto* r = w.RecordAt(l.source);
    const int line = r != nullptr ? r->source.line : 0;
    const int exitsLine = r != nullptr ? r->LineOf("EXITS") : 0;
    const auto ex = attr::FindExits(l.thing);
    const auto here = attr::FindInventory(l.thing);
    if (anyStart && !reachable.contains(l.thing.get())) {
      out.At(l.source.file, line, Level::kWarning, "location " + l.ref + " cannot be reached from any start");
    }
    if (ex->Surrounding().empty())
      out.At(l.source.file, exitsLine, Level::kWarning, "location " + l.ref + " has no exits");
    for (const has::Direction d : has::kAllDirections) {
      const auto* to = w.LocationOf(ex->LeadsTo(d));
      if (to == nullptr) continue;
      const auto back = attr::FindExits(to->thing);
      const has::Direction opposite = attr::Opposite(d);
      if (back->LeadsTo(opposite) == here) continue;
      std::string way;
      for (const has::Direction e : has::kAllDirections) {
        if (back->LeadsTo(e) == here) way += (way.empty() ? "" : ", ") + attr::DirectionName(e);
      }
      const std::string exit = "exit " + attr::DirectionName(d) + " to " + placeName(l, *to);
      if (way.empty()) {
        out.At(l.source.file, exitsLine, Level::kWarning,
               exit + " is one-way: no exit of " + placeName(l, *to) + " leads back");
      } else {
        out.At(l.source.file, exitsLine, Level::kWarning,
               exit + " comes back " + way + ", not " + attr::DirectionName(opposite));
      }
    }
  }
}

// Doors stand in a location and block one of its exits; their other side stands
// in the location behind it and blocks the way back. A side with no exit to
// block leaves a door that players can open and close to no end.
void doors(const World& w, Findings& out) {
  std::map<std::pair<std::string, std::string>, const zones::Location*> locationOf;  // (zone, ref)
  for (const auto& l : w.Locations()) locationOf[{l.zone, l.ref}] = &l;
  std::set<std::tuple<std::size_t, std::string>> told;  // (door record, location)
  for (const auto& c : w.Copies()) {
    const auto door = attr::FindDoor(c.thing);
    const auto& r = w.Records()[c.record];
    const auto here = locationOf.find({r.zone, c.location});
    if (!door->Found() || here == locationOf.end() || !told.emplace(c.record, c.location).second) continue;
    const zones::Location& l = *here->second;
    const has::Direction d = door->Direction();
    const std::string blocks = "door " + r.ref + " in " + l.ref + " blocks " + attr::DirectionName(d);
    const auto ahead = attr::FindExits(l.thing)->LeadsTo(d);
    if (!ahead) {
      out.At(r, "DOOR", Level::kError,
             blocks + ", but " + l.ref + " has no exit " + attr::DirectionName(d) + ": the door has no other side");
      continue;
    }
    const auto* to = w.LocationOf(ahead);
    const has::Direction back = attr::Opposite(d);
    if (to != nullptr && !attr::FindExits(to->thing)->LeadsTo(back)) {
      out.At(r, "DOOR", Level::kError,
             blocks + " to " + placeName(l, *to) + ", but " + placeName(l, *to) + " has no exit " +
                 attr::DirectionName(back) + ": its other side there blocks nothing");
    }
  }
}

std::vector<std::string> lowerWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word += static_cast<char>(c | 0x20);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The phrases by which a description sends a player somewhere: "to the south",
// "leads north", "lies east", also with "back" ("leads back west"). "lies" and
// "to the" take only the eight compass points: "lies down" is no way out.
void describedWays(const zones::Location& l, const world::Record& r, Findings& out) {
  const auto words = lowerWords(field(r.fields, "DESCRIPTION"));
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
    if (phrase != "to the" && at < words.size() && words[at] == "back") {
      phrase += " back";
      ++at;
    }
    if (at >= words.size()) continue;
    const auto d = attr::NormalizeDirection(words[at]);
    if (!d.Ok() || words[at] != attr::DirectionName(d.direction)) continue;  // only words spelt out in full
    if (compassOnly && d.direction >= has::Direction::kUp) continue;
    if (ex->LeadsTo(d.direction)) continue;
    const std::string said = phrase + " " + words[at];
    if (!told.insert(said).second) continue;
    out.At(r, "DESCRIPTION", Level::kWarning,
           "description says \"" + said + "\" but there is no exit " + attr::DirectionName(d.direction));
  }
}

// Verbs whose commands ask the vetoes of a thing, and of a location.
const std::set<std::string, std::less<>> kThingVetoVerbs = {"DROP", "EXAM", "EXAMINE", "GET", "JUNK", "PUT", "TAKE"};
const std::set<std::string, std::less<>> kLocationVetoVerbs = {"DROP", "GET"};

bool moveVerb(std::string_view verb) { return attr::NormalizeDirection(verb).Ok(); }

void vetoes(const world::Record& r, const std::set<std::string, std::less<>>& verbs, Findings& out) {
  const auto it = r.fields.find("VETOES");
  if (it == r.fields.end()) return;
  const auto warn = [&](std::string message) { out.At(r, "VETOES", Level::kWarning, std::move(message)); };
  if (r.vetoesShadowed) warn("the Vetoes of " + r.ref + " are never asked: its Door answers for it");
  for (const auto& item : recordjar::decode::StringList(it->second)) {
    const auto [verb, message] = recordjar::decode::KeyedString(item);
    if (verb.empty() || message.empty()) {
      warn("veto \"" + item + "\" is dropped: it needs a command, a separator other than a colon, and a message");
      continue;
    }
    const std::string veto = "veto for " + verb;
    if (!verbs.contains(verb)) {
      warn(veto + ": no command has that verb");
    } else if (r.location) {
      if (!kLocationVetoVerbs.contains(verb)) {
        warn(veto + " is never asked: a location is asked about GET and DROP only");
      }
    } else if (moveVerb(verb)) {
      if (!r.narrative) warn(veto + " is never asked: walking asks only narratives");
    } else if (!kThingVetoVerbs.contains(verb)) {
      warn(veto + " is never asked: that command asks no vetoes");
    } else if (r.narrative && (verb == "JUNK" || verb == "DROP")) {
      warn(veto + " is never asked: a narrative is never carried or junked");
    }
  }
}

// Exit and zone link words that the loader skips without a word: no separator,
// or nothing after it.
void linkWords(const world::Record& r, Findings& out) {
  using recordjar::decode::PairList;
  const std::string need = " is skipped: it needs a direction, a separator and a location";
  for (const auto& [word, target] : PairList(field(r.fields, "EXITS"))) {
    if (target.empty()) out.At(r, "EXITS", Level::kWarning, "exit \"" + word + "\"" + need);
  }
  for (const auto& [word, target] : PairList(field(r.fields, "ZONELINKS"))) {
    bool whole = !target.empty();
    for (const auto& [zone, location] : PairList(target)) whole = whole && !location.empty();
    if (!whole) out.At(r, "ZONELINKS", Level::kWarning, "zone link \"" + word + "\"" + need + " in another zone");
  }
}

void records(const World& w, const std::set<std::string, std::less<>>& verbs, Findings& out) {
  // What each file places: the references its Inventory fields name.
  std::map<std::string, std::set<std::string>> inventoried;
  for (const auto& r : w.Records()) {
    for (const auto& ref : recordjar::decode::KeywordList(field(r.fields, "INVENTORY")))
      inventoried[r.source.file].insert(ref);
  }
  std::map<std::string, std::set<std::string>> locationRefs;
  for (const auto& r : w.Records()) {
    if (r.location) locationRefs[r.source.file].insert(r.ref);
  }
  std::map<std::pair<std::string, int>, const zones::Location*> kept;
  for (const auto& l : w.Locations()) kept[{l.source.file, l.source.record}] = &l;

  for (const auto& r : w.Records()) {
    if (r.fields.contains("EXIT")) out.At(r, "EXIT", Level::kWarning, "field Exit is never linked: write Exits");
    if (r.fields.contains("INV")) out.At(r, "INV", Level::kWarning, "field Inv places nothing: write Inventory");
    vetoes(r, verbs, out);
    if (r.location) {
      linkWords(r, out);
      if (const auto l = kept.find({r.source.file, r.source.record}); l != kept.end()) {
        describedWays(*l->second, r, out);
      }
      continue;
    }
    for (const auto& ref : recordjar::decode::KeywordList(field(r.fields, "INVENTORY"))) {
      if (locationRefs[r.source.file].contains(ref)) {
        out.At(r, "INVENTORY", Level::kWarning, "Inventory names the location " + ref + ", which nothing can hold");
      }
    }
    if (r.door && !r.narrative) {
      out.At(r, "DOOR", Level::kWarning, "door " + r.ref + " is not a Narrative, so it blocks no one");
    }
    const bool placed = inventoried[r.source.file].contains(r.ref) ||
                        !recordjar::decode::KeywordList(field(r.fields, "LOCATION")).empty();
    if (!placed) {
      out.At(r, "", Level::kWarning, "thing " + r.ref + " is placed nowhere: no Inventory names it, no Location");
      continue;
    }
    if (!r.named) out.At(r, "", Level::kError, "thing " + r.ref + " has no Alias: players cannot name it");
    if (r.narrative || r.getVetoed || r.door) continue;
    const std::string thing = "portable thing " + r.ref;
    if (!r.hasReset && !r.hasCleanup) {
      out.At(r, "", Level::kWarning, thing + " has no Reset or Cleanup: once carried off it never comes home");
    } else if (!r.hasReset) {
      out.At(r, "", Level::kWarning, thing + " has no Reset: once junked or cleaned up it is gone for good");
    } else if (!r.hasCleanup) {
      out.At(r, "", Level::kWarning, thing + " has no Cleanup: dropped away from home, it stays there");
    }
  }
}

}  // namespace

void InitCommands() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The command layer logs the size of its buffer pool, which is no finding.
    const logging::Redirect quiet([](std::string_view) {});
    cmd::Init();
  });
}

std::vector<Finding> CheckWorld(const World& w) {
  Findings out;
  const auto all = cmd::Verbs();
  const std::set<std::string, std::less<>> verbs(all.begin(), all.end());

  problems(w, out);
  loggedLines(w, out);
  droppedZones(w, out);
  if (isVoid(w)) {
    out.World(Level::kError, "no zone file yields a zone: the world is the void");
  } else {
    starts(w, out);
    exits(w, out);
    doors(w, out);
    records(w, verbs, out);
  }

  auto found = out.Take();
  std::vector<std::string> files;
  for (const auto& f : w.Files()) files.push_back(f.name);
  Sort(found, files);
  return found;
}

std::vector<Finding> CheckZones(const std::vector<std::string>& paths) {
  const World world(paths);
  return CheckWorld(world);
}

}  // namespace tools::check
