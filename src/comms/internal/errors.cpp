/*
 * Gives the connection code its own std::error_code values, built from a private enum and one
 * shared category that supplies their texts. The predicates at the end sort a recorded error by
 * comparing it with these values and, for IsTemporary, with the front end's closing error too.
 * Nothing here keeps state apart from the category object.
 */
#include "comms/internal/errors.hpp"

#include <string>

#include "frontend/frontend.hpp"

namespace comms::internal {
namespace {

// Starts at 1 because an error_code of value 0 tests as false, that is, as no error.
enum class Code { kNoLease = 1, kReadTimeout, kWriteTimeout, kShutdown, kAddressLimit, kLoginTimeout, kFault };

class Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "comms"; }
  std::string message(int value) const override {
    switch (static_cast<Code>(value)) {
      case Code::kNoLease:
        return "Server Full";
      case Code::kReadTimeout:
        return "read timed out";
      case Code::kWriteTimeout:
        return "write timed out";
      case Code::kShutdown:
        return "server shutting down";
      case Code::kAddressLimit:
        return "Too many connections from this address";
      case Code::kLoginTimeout:
        return "login timed out";
      case Code::kFault:
        return "the connection's handler failed";
    }
    // Reached only by a value outside the enum, such as 0.
    return "unknown connection error";
  }
};

// Categories compare by address, so every code must refer to this one object; a second instance
// would make equal values unequal.
const Category& theCategory() {
  static const Category c;
  return c;
}

}  // namespace

std::error_code NoLeaseError() { return {static_cast<int>(Code::kNoLease), theCategory()}; }
std::error_code ReadTimeoutError() { return {static_cast<int>(Code::kReadTimeout), theCategory()}; }
std::error_code WriteTimeoutError() { return {static_cast<int>(Code::kWriteTimeout), theCategory()}; }
std::error_code ShutdownError() { return {static_cast<int>(Code::kShutdown), theCategory()}; }
std::error_code AddressLimitError() { return {static_cast<int>(Code::kAddressLimit), theCategory()}; }
std::error_code LoginTimeoutError() { return {static_cast<int>(Code::kLoginTimeout), theCategory()}; }
std::error_code FaultError() { return {static_cast<int>(Code::kFault), theCategory()}; }

bool IsTimeout(std::error_code ec) {
  // Equality needs both value and category to match, so a system error numbered 2 is not taken for
  // kReadTimeout.
  return ec == ReadTimeoutError() || ec == WriteTimeoutError() || ec == LoginTimeoutError();
}

bool IsTurnedAway(std::error_code ec) { return ec == NoLeaseError() || ec == AddressLimitError(); }

bool IsTemporary(std::error_code ec) {
  return IsTurnedAway(ec) || ec == frontend::ClosedError() || IsTimeout(ec) || ec == ShutdownError() ||
         ec == FaultError();
}

}  // namespace comms::internal
