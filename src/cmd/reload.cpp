// #RELOAD, an operator's command: reads the zone files and the TLS certificate
// again and changes the world as they now say, as SIGHUP does. Open to every
// player, it runs only when Debug.AllowReload is on (the verb table's gate).
#include <memory>

#include "cmd/cmd.hpp"
#include "cmd/command.hpp"

namespace cmd {

// The reload runs on a thread of its own and takes every location's lock, this
// command's included: it is asked for once the command has let go of them, and
// its outcome comes to the operator when it is done.
void DoReload(State& s) {
  const ReloadRequest& request = Reload();
  if (!request) {
    s.msg.actor->SendBad("There is nothing to reload in this server.");
    return;
  }
  s.msg.actor->SendInfo("Reloading the zones and the TLS certificate; you will be told how it went.");
  s.afterwards = [&request, asker = s.actor] { request(asker); };
  s.ok = true;
}

}  // namespace cmd
