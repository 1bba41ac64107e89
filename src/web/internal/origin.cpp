/*
 * Passes an Origin that is missing, listed, or equal in host and port to the request's Host, tried
 * in that order.
 */
#include "web/internal/origin.hpp"

#include <algorithm>
#include <cctype>

namespace web::internal {
namespace {

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

bool OriginAllowed(std::optional<std::string_view> origin, std::string_view host,
                   const std::vector<std::string>& allowed) {
  if (!origin) return true;
  if (std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) { return equalFold(a, *origin); })) {
    return true;
  }
  const std::size_t sep = origin->find("://");
  if (sep == std::string_view::npos || host.empty()) return false;
  const std::string_view authority = origin->substr(sep + 3);
  if (authority.find('/') != std::string_view::npos) return false;
  return equalFold(authority, host);
}

}  // namespace web::internal
