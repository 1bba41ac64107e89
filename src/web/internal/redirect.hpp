#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web::internal {

// Where a plain HTTP request is sent on over HTTPS, on the same port:
// "https://" host target, with target as the request gave it when it is a path
// ("/", "/app.js?v=2"), otherwise "/". Nothing when host (the request's Host
// field) is not a host a browser could have asked for: empty, or with a
// character outside those of names, IP addresses (IPv6 in brackets) and a port.
std::optional<std::string> HttpsLocation(std::string_view host, std::string_view target);

}  // namespace web::internal
