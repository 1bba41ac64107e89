#pragma once

#include <string>
#include <string_view>

namespace cmd::internal {

// Fixes the version text VERSION reports from what the build gave. Start-up.
void InitVersion();
// built, or "unknown" when it is empty.
std::string VersionOrUnknown(std::string_view built);

}  // namespace cmd::internal
