#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "has/model.hpp"
#include "zones/zones.hpp"

// What a MUD client's map learns of a location (GMCP Room.Info).
namespace server::internal {

// A location's number on clients' maps: the same for the same zone and reference
// on every run, so that a map made once stays right. Positive and within 31 bits,
// which every client's number type holds.
std::uint32_t RoomNumber(const zones::Origin& origin);

// The JSON text of Room.Info for a location: {"num", "name", "area",
// "environment", "exits": {"n": num, ...}, "doors": {"n": "open" or "closed",
// ...} for the exits a door stands on, "coords": "area,x,y,0" where the map puts
// it}; nothing for a thing that is no location of the loaded world. Reads the
// location's name, exits and doors: under the location's lock, which a door's
// change of state takes too.
std::optional<std::string> RoomInfo(const std::shared_ptr<has::Thing>& location);

}  // namespace server::internal
