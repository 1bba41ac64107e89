/*
 * Turns the command line into an SVG map on standard output: the arguments become file paths, the
 * paths a loaded world, the world panels and the panels text. Standard output carries only the map
 * or the help text, because it is usually redirected into a file, so errors and the problem count
 * go to standard error.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/map/layout.hpp"
#include "tools/map/svg.hpp"
#include "tools/world/world.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: hearth-map [data directory or zone files...] > world.svg\n"
    "Loads the zones as the server does and writes a map of them as SVG on the\n"
    "standard output. Without an argument: the data directory data.\n";

void write(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

}  // namespace

// Draws the world that the arguments name.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-h" || a == "--help") {
      write(stdout, kUsage);
      return 0;
    }
    // A lone "-" is passed on as a path.
    if (a.starts_with("-") && a != "-") {
      write(stderr, "hearth-map: unknown option " + std::string(a) + "\n");
      write(stderr, kUsage);
      return 2;
    }
    args.emplace_back(a);
  }
  const auto files = tools::world::ZoneFiles(args);
  if (!files.error.empty()) {
    write(stderr, "hearth-map: " + files.error + "\n");
    return 2;
  }
  // The panels point into world, so it has to stay alive until Svg returns.
  const tools::world::World world(files.paths);
  const std::size_t problems = world.Problems().size() + world.Log().size();
  if (problems > 0) {
    write(stderr,
          "hearth-map: the loader reported " + std::to_string(problems) + " problem(s); hearth-check shows where\n");
  }
  write(stdout, tools::map::Svg(tools::map::Layout(world)));
  return 0;
}
