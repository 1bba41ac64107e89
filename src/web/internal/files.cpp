/*
 * Maps the path of a request to a file that may be served, and sorts what follows: a failed open,
 * or the media type. ResolveFile takes the name that RequestedName split and decoded, resolves it
 * on disk and checks the result against root again, since the text checks can't see symbolic
 * links.
 */
#include "web/internal/files.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

namespace web::internal {
namespace {

namespace fs = std::filesystem;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decodeSegment(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must be there: in "%41" i + 2 is 2, below the size 3, while "%4" is refused
      // before s[i + 2] is read.
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = hexDigit(s[i + 1]);
      const int lo = hexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Where char is signed, a UTF-8 byte from 0x80 up would be negative and be refused as a
    // control byte.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return std::nullopt;
    out += c;
  }
  // Tested after decoding, so "%2e%2e" is refused just as ".." is.
  if (out.empty() || out.front() == '.') return std::nullopt;
  return out;
}

bool inside(const fs::path& root, const fs::path& p) {
  const auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end();
}

}  // namespace

std::optional<std::string> RequestedName(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  std::string name;
  // Splits at raw slashes before decoding: "/a%20b/c.js" gives "a b/c.js". A trailing slash leaves
  // an empty last segment, which decodeSegment refuses.
  for (;;) {
    const std::size_t slash = path.find('/');
    const auto segment = decodeSegment(path.substr(0, slash));
    if (!segment) return std::nullopt;
    if (!name.empty()) name += '/';
    name += *segment;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return name;
}

std::optional<fs::path> ResolveFile(const fs::path& root, std::string_view path) {
  const auto name = RequestedName(path);
  if (!name) return std::nullopt;
  std::error_code ec;
  // Fails for a name that doesn't exist; otherwise the links are gone from the result, as inside
  // needs.
  const fs::path real = fs::canonical(root / *name, ec);
  if (ec || !inside(root, real) || !fs::is_regular_file(real, ec)) return std::nullopt;
  return real;
}

OpenFailure ClassifyOpenFailure(std::error_code ec) {
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return OpenFailure::kGone;
  if (ec == std::errc::too_many_files_open || ec == std::errc::too_many_files_open_in_system ||
      ec == std::errc::not_enough_memory || ec == std::errc::no_buffer_space) {
    return OpenFailure::kBusy;
  }
  return OpenFailure::kBroken;
}

std::string_view ContentType(const fs::path& file) {
  struct Entry {
    std::string_view extension, type;
  };
  static constexpr Entry kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
  };
  std::string ext = file.extension().string();
  // Lower case first, so "A.PNG" finds ".png"; tolower must not be given a negative char.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const Entry& e : kTypes) {
    if (e.extension == ext) return e.type;
  }
  return "application/octet-stream";
}

}  // namespace web::internal
