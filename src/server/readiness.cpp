#include "server/readiness.hpp"

#include <cstring>
#include <string>

#if HEARTH_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#include "logging/log.hpp"

namespace server {
namespace {

void notify(const std::string& state) {
#if HEARTH_SYSTEMD
  // Negative: the manager asked for word and cannot be told; it will give up on
  // the start itself, so the log says why.
  if (const int rc = sd_notify(0, state.c_str()); rc < 0) {
    logging::Printf("Cannot tell the service manager %q: %s", state, std::strerror(-rc));
  }
#else
  (void)state;
#endif
}

}  // namespace

void NotifyReady(std::string_view status) { notify("READY=1\nSTATUS=" + std::string(status)); }

void NotifyStopping() { notify("STOPPING=1\nSTATUS=Shutting down"); }

}  // namespace server
