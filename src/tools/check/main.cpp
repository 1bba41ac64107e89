#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/check/finding.hpp"
#include "tools/check/states.hpp"
#include "tools/check/zones.hpp"
#include "tools/world/world.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: hearth-check [--json] [data directory or zone files...]\n"
    "Loads the zones as the server does and reports, one line each,\n"
    "file:line: level: message, and reads the players' state files of a data\n"
    "directory without changing them. Exit status 0 without errors, 1 with errors,\n"
    "2 when the world cannot be checked. Without an argument: the data directory data.\n";

void write(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

}  // namespace

// Checks the world that the arguments name and prints its findings on the
// standard output.
int main(int argc, char** argv) {
  bool json = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--json") {
      json = true;
    } else if (a == "-h" || a == "--help") {
      write(stdout, kUsage);
      return 0;
    } else if (a.starts_with("-") && a != "-") {
      write(stderr, "hearth-check: unknown option " + std::string(a) + "\n");
      write(stderr, kUsage);
      return 2;
    } else {
      args.emplace_back(a);
    }
  }
  const auto files = tools::world::ZoneFiles(args);
  if (!files.error.empty()) {
    write(stderr, "hearth-check: " + files.error + "\n");
    return 2;
  }
  tools::check::InitCommands();
  // Each kind of input the checker knows adds its findings here. The players'
  // states are read against the world, so it stays loaded for them.
  const tools::world::World world(files.paths);
  auto findings = tools::check::CheckWorld(world);
  // A data directory holds the players' states too.
  for (const auto& dir : args.empty() ? std::vector<std::string>{"data"} : args) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (auto& f : tools::check::CheckStates(dir, world)) findings.push_back(std::move(f));
  }
  for (const auto& f : findings) write(stdout, (json ? tools::check::Json(f) : tools::check::Text(f)) + "\n");
  return tools::check::HasErrors(findings) ? 1 : 0;
}
