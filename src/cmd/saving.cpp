// The world keeping a player's place and belongings while they play: "$SAVE"
// now and then, and "$SAVE NOTICE" once a save could not be written.
#include "cmd/command.hpp"
#include "persist/persist.hpp"

namespace cmd {

void DoSave(State& s) {
  const auto tick = s.words.empty() ? persist::Tick::kInterval : persist::Tick::kNotice;
  if (persist::Saving(s.actor, tick)) s.msg.actor->SendBad("Your progress could not be saved just now.");
  s.ok = true;
}

}  // namespace cmd
