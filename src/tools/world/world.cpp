/*
 * Loads zone files through the server's own loader and keeps what it reports, so that tools can
 * trace things back to the records they came from. ZoneFiles turns arguments into paths; the World
 * constructor then listens to the loader through callbacks while the zones load, and indexes the
 * finished locations afterwards. Records are found by file and record number and locations by
 * their inventory, both through indices held in Context.
 */
#include "tools/world/world.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "attr/attr.hpp"
#include "logging/log.hpp"

namespace tools::world {

namespace {

namespace fs = std::filesystem;

// The server finds its zones with the pattern "*.zam", case-sensitively.
bool zoneFileName(const std::string& name) { return name.ends_with(".zam"); }

std::string baseName(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

Files ZoneFiles(const std::vector<std::string>& args) {
  Files out;
  // Without arguments, the directory "data" is read. A file is taken as given, whatever its
  // ending; a directory stands for the *.zam files in its "zones" subdirectory. The first failure
  // ends the search with error set, so callers must check that before they use paths.
  const std::vector<std::string> given = args.empty() ? std::vector<std::string>{"data"} : args;
  for (const auto& arg : given) {
    std::error_code ec;
    const auto status = fs::status(arg, ec);
    if (ec || !fs::exists(status)) {
      out.error = "cannot read " + arg + ": " + (ec ? ec.message() : "no such file or directory");
      return out;
    }
    if (!fs::is_directory(status)) {
      out.paths.push_back(arg);
      continue;
    }
    const fs::path dir = fs::path(arg) / "zones";
    std::vector<std::string> found;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (zoneFileName(it->path().filename().string())) found.push_back(it->path().string());
    }
    // Also reached when the zones directory cannot be opened, as the loop then never runs.
    if (found.empty()) {
      out.error = "no zone files (*.zam) in " + dir.string();
      return out;
    }
    // Directory iteration has no fixed order; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    out.paths.insert(out.paths.end(), found.begin(), found.end());
  }
  return out;
}

namespace {

// Whether a loader line only reports progress ("Loading ...", the stage lines).
bool progress(std::string_view line) {
  // A line that matches none of these starts is kept in the log, and hearth-map counts it as a
  // problem.
  for (const std::string_view start :
       {"Loading ", "Loaded ", "Searching for zones matching: ", "Finished loading ", "  "}) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

// Whether players can name the thing: every thing with an Alias answers to its
// UID too, which only scripts type.
bool named(const std::shared_ptr<has::Thing>& t) {
  for (const auto& word : attr::FindAlias(t)->Aliases()) {
    if (!word.starts_with("#UID-")) return true;
  }
  return false;
}

}  // namespace

int Record::LineOf(const std::string& field) const {
  // A field that the record does not have is reported at the record's first line.
  const auto it = lines.fields.find(field);
  return it == lines.fields.end() ? lines.first : it->second.line;
}

struct World::Context {
  std::unordered_map<const has::Inventory*, std::size_t> locationByInventory;
  std::map<std::pair<std::string, int>, std::size_t> recordAt;  // (file, record number) -> Records()
};

World::World(const std::vector<std::string>& paths) : context_(std::make_unique<Context>()) {
  attr::Init();
  for (const auto& p : paths) files_.push_back(File{baseName(p), "", "", 0});
  // Stable, so files of the same name from different directories keep the order in which they were
  // given.
  std::stable_sort(files_.begin(), files_.end(), [](const File& a, const File& b) { return a.name < b.name; });

  zones::Observer observer;
  observer.file = [this](const zones::LoadedFile& f) {
    for (auto& file : files_) {
      // A file with a zone has already been matched, so a second one of the same name fills the
      // next free entry.
      if (file.name != f.file || !file.zone.empty()) continue;
      file.zone = f.zone;
      file.zoneName = f.zoneName;
      file.headerLine = f.headerLine;
      break;
    }
  };
  observer.record = [this](const zones::LoadedRecord& r) {
    Record rec;
    rec.source = r.source;
    rec.zone = r.zone;
    rec.ref = r.ref;
    rec.fields = r.record;
    rec.lines = r.lines;
    rec.thing = r.thing;
    const auto& t = r.thing;
    rec.location = attr::FindExits(t)->Found();
    rec.name = NameOf(t, "");
    rec.narrative = attr::FindNarrative(t)->Found();
    rec.getVetoed = attr::FindVetoes(t)->Check({"GET"}) != nullptr;
    rec.hasReset = attr::FindReset(t)->Found();
    rec.hasCleanup = attr::FindCleanup(t)->Found();
    rec.door = attr::FindDoor(t)->Found();
    rec.named = named(t);
    if (r.record.contains("VETOES")) {
      // Only a thing's first veto holder is asked; a door or a player before the
      // Vetoes answers for the thing.
      const auto* holder = attr::FindVetoes(t).get();
      rec.vetoesShadowed =
          dynamic_cast<const has::Door*>(holder) != nullptr || dynamic_cast<const has::Player*>(holder) != nullptr;
    }
    // Stores the index, not a pointer, since records_ may move its elements as it grows.
    context_->recordAt[{r.source.file, r.source.record}] = records_.size();
    records_.push_back(std::move(rec));
  };
  observer.placed = [this](const zones::PlacedCopy& c) {
    const auto it = context_->recordAt.find({c.from.file, c.from.record});
    // Copies whose origin has no known record are left out.
    if (it != context_->recordAt.end()) copies_.push_back(Copy{it->second, c.location, c.copy});
  };
  observer.problem = [this](const zones::Problem& p) { problems_.push_back(p); };
  zones::Observe(std::move(observer));
  {
    // The redirect lasts only for this block. The source is read as each line arrives, while the
    // loader is still at the record concerned.
    const logging::Redirect into([this](std::string_view line) {
      if (!progress(line)) log_.push_back(LogLine{zones::CurrentSource(), std::string(line)});
    });
    zones_ = zones::ZoneSet::Load(paths);
  }
  // The callbacks hold this, so they are removed before anything else can load zones.
  zones::Observe({});

  locations_ = zones_.Locations();
  for (std::size_t i = 0; i < locations_.size(); ++i) {
    context_->locationByInventory.emplace(attr::FindInventory(locations_[i].thing).get(), i);
  }
}

const Record* World::RecordAt(const zones::Source& source) const {
  const auto it = context_->recordAt.find({source.file, source.record});
  return it == context_->recordAt.end() ? nullptr : &records_[it->second];
}

World::~World() {
  // Empties these lists before any member is destroyed, zones_ included, whatever the order of
  // declaration.
  locations_.clear();
  copies_.clear();
  records_.clear();
}

const zones::Location* World::LocationOf(const std::shared_ptr<has::Inventory>& inv) const {
  const auto it = context_->locationByInventory.find(inv.get());
  return it == context_->locationByInventory.end() ? nullptr : &locations_[it->second];
}

std::string NameOf(const std::shared_ptr<has::Thing>& thing, std::string_view preset) {
  return attr::FindName(thing)->NameText(preset);
}

bool IsStart(const std::shared_ptr<has::Thing>& thing) {
  for (const auto& a : thing->Attrs()) {
    if (dynamic_cast<const has::Start*>(a.get()) != nullptr) return true;
  }
  return false;
}

}  // namespace tools::world
