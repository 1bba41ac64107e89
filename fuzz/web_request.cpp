// A request's path never leads out of the page's folder; forwarded addresses and
// origins, whatever their bytes, give an answer without failing; a redirect to
// HTTPS goes to the host the request named and nowhere else. The input is the
// path, the X-Forwarded-For value, the origin and the Host, separated by line
// feeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "web/internal/address.hpp"
#include "web/internal/files.hpp"
#include "web/internal/origin.hpp"
#include "web/internal/redirect.hpp"

namespace {

namespace fs = std::filesystem;

// A folder with a page and a secret beside it, made once.
const fs::path& root() {
  static const fs::path r = [] {
    const fs::path base = fs::temp_directory_path() / "hearth-fuzz-web";
    fs::create_directories(base / "www/sub");
    std::ofstream(base / "www/index.html") << "page";
    std::ofstream(base / "www/sub/app.js") << "js";
    std::ofstream(base / "secret.txt") << "secret";
    std::error_code ec;
    fs::create_symlink(base / "secret.txt", base / "www/link", ec);
    return fs::canonical(base / "www");
  }();
  return r;
}

std::string_view field(std::string_view& rest) {
  const std::size_t nl = rest.find('\n');
  const std::string_view f = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view path = field(rest);
  const std::string_view forwarded = field(rest);
  const std::string_view origin = field(rest);
  const std::string_view host = field(rest);

  if (const auto file = web::internal::ResolveFile(root(), path)) {
    const auto [r, f] = std::mismatch(root().begin(), root().end(), file->begin(), file->end());
    if (r != root().end()) std::abort();
  }

  static const auto proxies = web::internal::ParseRanges({"127.0.0.1", "10.0.0.0/8"}, "fuzz");
  const asio::ip::tcp::endpoint peer(asio::ip::make_address("127.0.0.1"), 1);
  const auto client = web::internal::IdentifyRequester(peer, std::vector<std::string_view>{forwarded}, proxies);
  // Believed or not, the client is never left without an address.
  if (client.text.empty()) std::abort();
  (void)web::internal::AddressRange::Parse(forwarded);
  (void)web::internal::OriginAllowed(origin, "127.0.0.1:4080", {"null"});

  if (const auto location = web::internal::HttpsLocation(host, path)) {
    // The authority is the Host as given, ended by the path: nothing in it can
    // make the URL name another host (a user part, a path, a query).
    if (location->compare(0, 8, "https://") != 0 || location->compare(8, host.size(), host) != 0) std::abort();
    if (location->size() <= 8 + host.size() || (*location)[8 + host.size()] != '/') std::abort();
    for (const unsigned char c : host) {
      if (c <= ' ' || c >= 0x7f || c == '/' || c == '@' || c == '?' || c == '#' || c == '\\') std::abort();
    }
  }
  return 0;
}
