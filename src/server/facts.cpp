/*
 * Fills the game facts once for the connections and forwards the map layout to the internal code.
 */
#include "server/facts.hpp"

#include "cmd/cmd.hpp"
#include "players/players.hpp"
#include "server/internal/room_coords.hpp"
#include "server/internal/room_info.hpp"

namespace server {

comms::GameFacts Facts() {
  comms::GameFacts facts;
  // A function, so the players are counted at each call.
  facts.players = [] { return static_cast<std::int64_t>(players::Len()); };
  facts.version = cmd::VersionText();
  facts.roomInfo = internal::RoomInfo;
  return facts;
}

void LayOutRooms() { internal::LayOutRooms(); }

}  // namespace server
