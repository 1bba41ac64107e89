/*
 * Rethrows the exception in flight to read its text, then logs two messages under the same place.
 */
#include "logging/failure.hpp"

#include <exception>
#include <string>

#include "logging/stacktrace.hpp"

namespace logging {

void WriteFailure(std::string_view headline, SourceLocation where) {
  std::string what = "unknown failure";
  try {
    // With no exception being handled, this bare throw calls std::terminate.
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  Write(headline, where);
  Write(Sprintf("%s: %s", what, StackTrace()), where);
}

}  // namespace logging
