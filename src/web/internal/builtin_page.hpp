#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace web::internal {

// One file of the play page that is compiled into the server: the page shipped
// in data/www, served when the data directory has no www/ of its own.
struct BuiltInFile {
  std::string_view name;     // relative to the page's folder: "index.html"
  std::string_view content;  // the file's bytes, for the life of the process
};

// Every built-in file, in the order of their names.
std::span<const BuiltInFile> BuiltInFiles();

// The built-in file of that name (as RequestedName gives it), or nothing.
std::optional<BuiltInFile> FindBuiltInFile(std::string_view name);

}  // namespace web::internal
