#pragma once

#include <string_view>

// Telling a service manager (systemd's Type=notify) how the server is doing.
// Without one (no NOTIFY_SOCKET in the environment), or in a build without
// libsystemd, each call does nothing.
namespace server {

// Every listener accepts: status is the one line systemctl status shows.
void NotifyReady(std::string_view status);
// The server has begun to shut down.
void NotifyStopping();

}  // namespace server
