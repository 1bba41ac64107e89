#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web::internal {

// Whether a WebSocket handshake may go ahead for the Origin it names. Browsers
// always send one, other clients need not, and a missing Origin is allowed: the
// check keeps other sites' pages from using a visitor's browser, nothing more.
// The page's own origin always passes: an origin whose host and port are the
// request's Host (the scheme is not compared, so that a proxy in front may add
// TLS). So do the origins in allowed, such as another site that embeds the
// page, or "null" for the page opened as a file. Letter case is ignored.
bool OriginAllowed(std::optional<std::string_view> origin, std::string_view host,
                   const std::vector<std::string>& allowed);

}  // namespace web::internal
