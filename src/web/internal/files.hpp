#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace web::internal {

// The file name below the page's folder that the path of a request names ("/"
// is index.html), segments joined by '/', or nothing. Percent escapes are
// decoded per segment; a segment that is empty, begins with a dot (so also "."
// and ".."), or holds a slash, a backslash or a control byte names nothing.
std::optional<std::string> RequestedName(std::string_view path);

// The regular file below root that the path of a request names as
// RequestedName reads it, or nothing; so also for a file that is not inside
// root once links are followed. root must be canonical.
std::optional<std::filesystem::path> ResolveFile(const std::filesystem::path& root, std::string_view path);

// Why a file that ResolveFile found could not be opened: it went away since
// (the request names nothing), the process is out of descriptors or memory
// for the moment (the browser may ask again), or anything else (a fault the
// operator has to mend, such as a file the server may not read).
enum class OpenFailure { kGone, kBusy, kBroken };
OpenFailure ClassifyOpenFailure(std::error_code ec);

// The media type for a file's extension; application/octet-stream when unknown.
std::string_view ContentType(const std::filesystem::path& file);

}  // namespace web::internal
