#pragma once

#include <string>
#include <vector>

#include "tools/check/finding.hpp"
#include "tools/world/world.hpp"

// The checks of zone files for their builders: what the loader found wrong,
// with its line, and the mistakes that load in silence. The one place where the
// rules of a good world are kept: hearth-check reports them, and a server that
// loads zones anew refuses a world with errors by the same rules.
namespace tools::check {

// Loads the zone files at paths with the server's loader and checks the world
// they make: CheckWorld of it. Needs InitCommands. The loader keeps its zones,
// and attr its start locations, once per process, and the world built here
// queues its things' actions on an event context of its own (event::Init): so
// this runs only where no other world is loaded, as in hearth-check. A server
// that checks zones before it swaps them in must first give the loader a zone
// set of its own for the check.
std::vector<Finding> CheckZones(const std::vector<std::string>& paths);

// Every finding of the loaded world, sorted (Sort) by its files. Needs
// InitCommands.
std::vector<Finding> CheckWorld(const world::World& world);

// Builds the command layer's tables, whose verbs decide which vetoes can apply.
// Logs nothing; later calls do nothing.
void InitCommands();

}  // namespace tools::check
