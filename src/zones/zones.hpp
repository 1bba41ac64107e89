#pragma once

// Building the world from the zone files of the data directory.
namespace zones {

// Loads every "*.zam" file of the data directory's "zones" folder in name order,
// places the copies of each zone's objects, links exits within and between
// zones and completes doors. When no file yields a zone, the world is the void.
// Problems with the files are logged and never stop the server. Called once,
// on the start-up task, before players can connect.
void Load();

}  // namespace zones
