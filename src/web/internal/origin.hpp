#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web::internal {

// Whether a WebSocket handshake may go ahead for the Origin it names. Browsers
// always send one, other clients need not, and a missing Origin is allowed: the
// check keeps other sites' pages from using a visitor's browser, nothing more.
// With allowed empty, only the page's own origin passes: an origin whose host
// and port are the request's Host (the scheme is not compared, so that a proxy
// in front may add TLS). Otherwise the origin must be one of allowed. Letter
// case is ignored throughout.
bool OriginAllowed(std::optional<std::string_view> origin, std::string_view host,
                   const std::vector<std::string>& allowed);

}  // namespace web::internal
