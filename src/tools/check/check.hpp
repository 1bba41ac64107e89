#pragma once

#include <string>
#include <vector>

#include "tools/world/world.hpp"

// The checks of a loaded world for its builders: what the loader warned about,
// with its place, and the mistakes that load in silence.
namespace tools::check {

enum class Level { kError, kWarning };

// One finding. file is empty for the world as a whole; record is -1 for a file
// as a whole.
struct Finding {
  std::string file;
  int record = -1;
  Level level = Level::kWarning;
  std::string message;
};

// Every finding of the world: by file in load order, then by record, the world's
// own last. Needs cmd's verb table (InitCommands).
std::vector<Finding> Check(const world::World& world);

// Builds the command layer's tables, whose verbs decide which vetoes can apply.
// Logs nothing; later calls do nothing.
void InitCommands();

// "file:record: level: message"; "file: ..." for a file as a whole and
// "world: ..." for the world.
std::string Text(const Finding& f);
// One JSON object on one line: file (null for the world), record (null for a file
// as a whole), level and message.
std::string Json(const Finding& f);

bool HasErrors(const std::vector<Finding>& findings);

}  // namespace tools::check
