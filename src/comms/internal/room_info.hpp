#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "has/thing.hpp"
#include "zones/zones.hpp"

// What a MUD client's map learns of a location (GMCP Room.Info).
namespace comms::internal {

// A location's number on clients' maps: the same for the same zone and reference
// on every run, so that a map made once stays right. Positive and within 31 bits,
// which every client's number type holds.
std::uint32_t RoomNumber(const zones::Origin& origin);

// The JSON text of Room.Info for a location: {"num", "name", "area", "exits":
// {"n": num, ...}}; nothing for a thing that is no location of the loaded world.
// Reads the location's name and exits, which need no lock.
std::optional<std::string> RoomInfo(const std::shared_ptr<has::Thing>& location);

}  // namespace comms::internal
