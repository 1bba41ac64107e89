#pragma once

#include "comms/options.hpp"

// What the connections tell MUD clients about the game (MSSP's listing, GMCP's
// Room.Info), from the modules that know it, so that the connections depend on
// none of them.
namespace server {

// The players in the world, the version text and each location's Room.Info.
// Start-up, after cmd::Init, which fixes the version text.
comms::GameFacts Facts();

// Lays out the loaded world's map once, for the coordinates of Room.Info, with
// hearth-map's own layout. Start-up, after the zones are loaded and before the
// first connection: it reads every location's exits and doors.
void LayOutRooms();

}  // namespace server
