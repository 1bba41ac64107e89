#pragma once

#include <string>
#include <vector>

#include "tools/check/finding.hpp"
#include "tools/world/world.hpp"

// The players' state files of a data directory, for its operators.
namespace tools::check {

// Reads every "players/*.state.zam" below dataDir as the server would and
// changes none: one that cannot be read is an error, a saved place that the
// world lacks is a warning (the player would enter at a start). Files are
// named "players/<file>".
std::vector<Finding> CheckStates(const std::string& dataDir, const world::World& world);

}  // namespace tools::check
