#pragma once

#include <string>

namespace platform {

// The text of an errno value, as log lines show it: "No such file or directory".
std::string ErrorText(int err);

}  // namespace platform
