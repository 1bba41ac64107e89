#include <filesystem>
#include <string>

#include "config/config.hpp"
#include "log/log.hpp"
#include "metrics/metrics.hpp"
#include "net/pending_limit.hpp"
#include "tls/tls.hpp"
#include "web/web.hpp"

namespace web {
namespace {

bool off(const std::string& port) { return port.empty() || port == "0"; }

}  // namespace

void Start(std::span<asio::io_context* const> contexts, SessionFactory sessions) {
  if (off(config::Web.Port)) return;

  Options options;
  options.host = config::Web.Host;
  options.port = config::Web.Port;
  options.www = std::filesystem::path(config::Server.DataDir) / "www";
  options.origins = config::Web.Origins;
  options.metricsFrom = config::Web.MetricsFrom;
  options.proxies = config::Web.Proxies;
  options.metrics = &metrics::Default();
  options.pending = &net::ProcessPendingLimit();

  const bool hasCertificate = !config::TLS.Certificate.empty();
  const bool hasKey = !config::TLS.Key.empty();
  if (hasCertificate != hasKey) {
    // Half a TLS set-up is a mistake; falling back to plain HTTP would hide it.
    logging::Printf("TLS.%s is set but TLS.%s is not; the web listener stays off",
                    hasCertificate ? "Certificate" : "Key", hasCertificate ? "Key" : "Certificate");
    return;
  }
  if (hasCertificate) {
    options.tls = tls::NewServerContext(config::TLS.Certificate, config::TLS.Key, "web listener");
    if (!options.tls) return;
  }
  if (!sessions) {
    logging::Printf("Playing in the browser is not available yet: /ws answers 503 Service Unavailable");
  }
  options.sessions = std::move(sessions);
  Listen(contexts, std::move(options));
}

}  // namespace web
