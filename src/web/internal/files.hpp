#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace web::internal {

// The regular file below root that the path of a request names ("/" is
// index.html), or nothing. Percent escapes are decoded per segment; a segment
// that is empty, begins with a dot (so also "." and ".."), or holds a slash, a
// backslash or a control byte names nothing, and so does a file that is not
// inside root once links are followed. root must be canonical.
std::optional<std::filesystem::path> ResolveFile(const std::filesystem::path& root, std::string_view path);

// The media type for a file's extension; application/octet-stream when unknown.
std::string_view ContentType(const std::filesystem::path& file);

}  // namespace web::internal
