#pragma once

#include <string>
#include <vector>

// What the checker reports, whatever it checks: one finding per mistake, with
// the file and line it stands on.
namespace tools::check {

enum class Level {
  kError,    // the mistake costs the world something: the server would refuse it on a reload
  kWarning,  // it loads and works, but rarely as its builder meant
};

struct Finding {
  std::string file;  // a base name; empty for the world as a whole
  int line = 0;      // from 1; 0 for a file as a whole
  Level level = Level::kWarning;
  std::string message;
};

// The findings by file, in the order of files (files not named there after
// them, by name), then by line, the world's own last; stable within a line.
void Sort(std::vector<Finding>& findings, const std::vector<std::string>& files);

// "file:line: level: message"; "file: ..." for a file as a whole and
// "world: ..." for the world.
std::string Text(const Finding& f);
// One JSON object on one line: file (null for the world), line (null for a file
// as a whole), level and message.
std::string Json(const Finding& f);

bool HasErrors(const std::vector<Finding>& findings);

}  // namespace tools::check
