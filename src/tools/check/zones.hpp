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

// Loads the zone files at paths with the server's loader, into a world of their
// own (world::World), and checks it: CheckWorld of it. The world served, if
// any, stays as it is. Needs InitCommands, or in a server cmd::Init.
std::vector<Finding> CheckZones(const std::vector<std::string>& paths);

// Every finding of the loaded world, sorted (Sort) by its files. Needs
// InitCommands, or in a server cmd::Init. Safe beside a world being served.
std::vector<Finding> CheckWorld(const world::World& world);

// Builds the command layer's tables, whose verbs decide which vetoes can apply.
// Logs nothing; later calls do nothing. For programs other than the server,
// whose start-up builds them (cmd::Init) before any command runs.
void InitCommands();

}  // namespace tools::check
