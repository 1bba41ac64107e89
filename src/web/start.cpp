#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "config/server.hpp"
#include "config/tls.hpp"
#include "config/web.hpp"
#include "logging/log.hpp"
#include "metrics/metrics.hpp"
#include "net/pending_limit.hpp"
#include "tls/tls.hpp"
#include "web/web.hpp"

namespace web {
namespace {

// Options takes "0" as any free port, but in the configuration it means off, just as an empty port
// does.
bool off(const std::string& port) { return port.empty() || port == "0"; }

// The context of the listener Start opened, for a reload to renew.
tls::Started started;

}  // namespace

std::optional<std::string> RenewTLS() { return started.Renew(); }

bool Start(std::span<asio::io_context* const> contexts, SessionFactory sessions) {
  if (off(config::Web.Port)) return true;

  Options options;
  options.host = config::Web.Host;
  options.port = config::Web.Port;
  // An operator's own world often comes without the page: it still gets one.
  const std::filesystem::path www = std::filesystem::path(config::Server.DataDir) / "www";
  std::error_code ec;
  if (std::filesystem::is_directory(www, ec)) {
    options.www = www;
    logging::Printf("Web page: the files of %s", www.lexically_normal().string());
  } else {
    logging::Printf("Web page: the built-in page (the data directory has no www folder)");
  }
  options.origins = config::Web.Origins;
  options.metricsFrom = config::Web.MetricsFrom;
  options.proxies = config::Web.Proxies;
  options.metrics = &metrics::Default();
  options.pending = &net::ProcessPendingLimit();
  if (config::Web.NoMessageRate) {
    options.limits.messagesPerSecond = std::numeric_limits<double>::infinity();
    logging::Printf("Web.NoMessageRate is on: WebSocket messages are not rate-limited (for load tests only)");
  }

  const bool hasCertificate = !config::TLS.Certificate.empty();
  const bool hasKey = !config::TLS.Key.empty();
  if (config::Web.TLS == config::WebTls::kOff) {
    // A proxy in front speaks TLS to browsers; the certificate is telnet's.
    if (hasCertificate || hasKey) {
      logging::Printf("Web.TLS is off: the web listener speaks plain HTTP, the certificate serves TLS.Port only");
    }
  } else if (hasCertificate != hasKey) {
    // Half a TLS set-up is a mistake; falling back to plain HTTP would hide it.
    logging::Printf("TLS.%s is set but TLS.%s is not; the web listener stays off",
                    hasCertificate ? "Certificate" : "Key", hasCertificate ? "Key" : "Certificate");
    return true;
  } else if (hasCertificate) {
    options.tls = tls::Renewable::FromFiles(config::TLS.Certificate, config::TLS.Key, "web listener");
    if (!options.tls) return true;
    options.plainBesideTls = config::Web.TLS == config::WebTls::kAuto;
  }
  const auto renewable = options.tls;
  if (!sessions) {
    logging::Printf("Playing in the browser is not available yet: /ws answers 503 Service Unavailable");
  }
  options.sessions = std::move(sessions);
  if (Listen(contexts, std::move(options))) {
    started.Set(renewable);
    return true;
  }
  // The listener's own line says why; this one says what to mend. A server that
  // came up without the port it was given would look well to its supervisor.
  logging::Printf("The web address set by Web.Host (%q) and Web.Port (%q) cannot be used; the server stops",
                  config::Web.Host, config::Web.Port);
  return false;
}

}  // namespace web
