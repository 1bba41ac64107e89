#include "comms/internal/errors.hpp"

#include <string>

#include "frontend/frontend.hpp"

namespace comms::internal {
namespace {

enum class code { noLease = 1, readTimeout, writeTimeout, shutdown, addressLimit, loginTimeout };

class category : public std::error_category {
 public:
  const char* name() const noexcept override { return "comms"; }
  std::string message(int value) const override {
    switch (static_cast<code>(value)) {
      case code::noLease:
        return "Server Full";
      case code::readTimeout:
        return "read timed out";
      case code::writeTimeout:
        return "write timed out";
      case code::shutdown:
        return "server shutting down";
      case code::addressLimit:
        return "Too many connections from this address";
      case code::loginTimeout:
        return "login timed out";
    }
    return "unknown connection error";
  }
};

const category& theCategory() {
  static const category c;
  return c;
}

}  // namespace

std::error_code noLeaseError() { return {static_cast<int>(code::noLease), theCategory()}; }
std::error_code readTimeoutError() { return {static_cast<int>(code::readTimeout), theCategory()}; }
std::error_code writeTimeoutError() { return {static_cast<int>(code::writeTimeout), theCategory()}; }
std::error_code shutdownError() { return {static_cast<int>(code::shutdown), theCategory()}; }
std::error_code addressLimitError() { return {static_cast<int>(code::addressLimit), theCategory()}; }
std::error_code loginTimeoutError() { return {static_cast<int>(code::loginTimeout), theCategory()}; }

bool isTimeout(std::error_code ec) {
  return ec == readTimeoutError() || ec == writeTimeoutError() || ec == loginTimeoutError();
}

bool isTurnedAway(std::error_code ec) { return ec == noLeaseError() || ec == addressLimitError(); }

bool isTemporary(std::error_code ec) {
  return isTurnedAway(ec) || ec == frontend::ClosedError() || isTimeout(ec) || ec == shutdownError();
}

}  // namespace comms::internal
