/*
 * Finds a compiled-in page file by scanning for an exact, case-sensitive name; the result's views
 * share the built-in bytes.
 */
#include "web/internal/builtin_page.hpp"

#include <algorithm>

namespace web::internal {

std::optional<BuiltInFile> FindBuiltInFile(std::string_view name) {
  const auto files = BuiltInFiles();
  const auto it = std::find_if(files.begin(), files.end(), [name](const BuiltInFile& f) { return f.name == name; });
  if (it == files.end()) return std::nullopt;
  return *it;
}

}  // namespace web::internal
