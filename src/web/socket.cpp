#include "web/socket.hpp"

#include <string>

namespace web {
namespace {

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "web"; }
  std::string message(int e) const override {
    switch (static_cast<Error>(e)) {
      case Error::kMessageRate:
        return "message rate exceeded";
    }
    return "unknown web error";
  }
};

}  // namespace

bool CloseCodeAllowed(std::uint16_t code) {
  if (code >= 3000) return code <= 4999;
  // 1004 is reserved, 1005 and 1006 are never sent, 1014 up are unassigned.
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1013);
}

const std::error_category& ErrorCategory() {
  // One object for the whole process, because error codes compare their categories by address.
  static const Category c;
  return c;
}

// NOLINTNEXTLINE(readability-identifier-naming): the name ADL looks up
std::error_code make_error_code(Error e) { return {static_cast<int>(e), ErrorCategory()}; }

}  // namespace web
