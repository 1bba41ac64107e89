#include "comms/internal/errors.hpp"

#include <string>

#include "frontend/frontend.hpp"

namespace comms::internal {
namespace {

enum class code { noLease = 1, readTimeout, writeTimeout, shutdown };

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

bool isTimeout(std::error_code ec) { return ec == readTimeoutError() || ec == writeTimeoutError(); }

bool isTemporary(std::error_code ec) {
  return ec == noLeaseError() || ec == frontend::ClosedError() || isTimeout(ec) || ec == shutdownError();
}

}  // namespace comms::internal
