/*
 * Looks up errno texts in the standard library's generic error category.
 */
#include "platform/errors.hpp"

#include <system_error>

namespace platform {

std::string ErrorText(int err) { return std::generic_category().message(err); }

}  // namespace platform
