#include "web/internal/redirect.hpp"

#include <algorithm>
#include <cctype>

namespace web::internal {
namespace {

bool hostCharacter(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == ':' || c == '[' || c == ']';
}

}  // namespace

std::optional<std::string> HttpsLocation(std::string_view host, std::string_view target) {
  if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) { return hostCharacter(c); })) {
    return std::nullopt;
  }
  // An absolute or asterisk form names no path of ours.
  if (target.empty() || target.front() != '/') target = "/";
  return "https://" + std::string(host) + std::string(target);
}

}  // namespace web::internal
