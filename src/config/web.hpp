#pragma once

#include <string>
#include <vector>

#include "config/setting.hpp"

// NOLINTBEGIN(readability-identifier-naming): fields are spelled as their keys.
namespace config {

// What the web listener speaks once TLS.Certificate and TLS.Key are set: HTTPS
// alone; HTTPS and, on the same port, plain HTTP that is sent on to it; or
// plain HTTP alone, the certificate serving TLS.Port only.
enum class WebTls { kOnly, kAuto, kOff };

}  // namespace config

// The browser listener (HTTP, the play page, WebSocket, metrics), off unless a
// port is set.
#define HEARTH_WEB_SETTINGS(X)                                                                             \
  X(Web, Host, std::string, "127.0.0.1", Text, kAny,                                                       \
    "the address the web listener listens on; empty: every local address")                                 \
  X(Web, Port, std::string, "0", Text, kAny, "the web listener's port; 0 or empty: no web listener")       \
  X(Web, Origins, std::vector<std::string>, {}, Words, kAny,                                               \
    "origins, beside the page's own, whose pages may open the WebSocket")                                  \
  X(Web, MetricsFrom, std::vector<std::string>, {}, Words, kAny,                                           \
    "addresses or CIDR ranges, beside loopback, that may read /metrics")                                   \
  X(Web, Proxies, std::vector<std::string>, {}, Words, kAny,                                               \
    "peers whose X-Forwarded-For client addresses are believed")                                           \
  X(Web, TLS, WebTls, WebTls::kOnly, WebTls, kAny,                                                         \
    "with a certificate: only (HTTPS alone), auto (plain HTTP too, sent on to HTTPS) or off (plain HTTP)") \
  X(Web, NoMessageRate, bool, false, Boolean, kAny,                                                        \
    "for load tests only: no cap on the messages a WebSocket may send each second")

namespace config {

struct WebSettings {
  HEARTH_WEB_SETTINGS(HEARTH_SETTING_FIELD)
};

inline WebSettings Web;

}  // namespace config
// NOLINTEND(readability-identifier-naming)
