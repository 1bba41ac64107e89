/*
 * Checks what becomes of a caught exception under both values of config::Debug.Panic: contained
 * and logged, or let go on with nothing logged. CaughtFault hands back the exception to rethrow,
 * or null once it is contained, while TaskEnded throws by itself.
 */
#include "logging/fault.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/debug.hpp"
#include "support/config.hpp"

namespace logging {
namespace {

std::exception_ptr boom() { return std::make_exception_ptr(std::runtime_error("boom")); }

// Contained, a fault is two lines: the headline, then its text with the stack.
void expectLogged(const std::vector<std::string>& lines, const std::string& headline) {
  // The assertion leaves only this helper, but it does keep the indexing below within bounds.
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], headline);
  EXPECT_EQ(lines[1].rfind("boom: \n\t", 0), 0u) << lines[1];
}

TEST(Fault, ContainedAndLoggedUnlessPanicLetsItGo) {
  const support::ScopedConfig restore;
  for (const bool panic : {false, true}) {
    SCOPED_TRACE(panic);
    config::Debug.Panic = panic;
    Capture log;
    std::exception_ptr kept;
    try {
      // CaughtFault gets no exception as an argument, so it has to be called from inside a
      // handler.
      std::rethrow_exception(boom());
    } catch (...) {
      kept = CaughtFault("TASK PANICKED: %s", "peer");
    }
    if (panic) {
      EXPECT_THROW(std::rethrow_exception(kept), std::runtime_error);
      EXPECT_TRUE(log.Lines().empty());
    } else {
      EXPECT_EQ(kept, nullptr);
      expectLogged(log.Lines(), "TASK PANICKED: peer");
    }
  }
}

// What a finished coroutine hands its completion handler.
TEST(Fault, TheEndOfATaskFollowsTheSameRule) {
  const support::ScopedConfig restore;
  Capture log;
  // A null pointer means the task ended without an exception: nothing is thrown or logged.
  TaskEnded(nullptr, "TASK PANICKED: %s", "peer");
  EndProcessOnFault(nullptr);
  EXPECT_TRUE(log.Lines().empty());

  TaskEnded(boom(), "TASK PANICKED: %s", "peer");
  expectLogged(log.Lines(), "TASK PANICKED: peer");

  // The two lines of the contained fault are still captured and would fail the emptiness check
  // below.
  log.Clear();
  config::Debug.Panic = true;
  EXPECT_THROW(TaskEnded(boom(), "TASK PANICKED: %s", "peer"), std::runtime_error);
  EXPECT_TRUE(log.Lines().empty());
  // Whatever the setting.
  config::Debug.Panic = false;
  EXPECT_THROW(EndProcessOnFault(boom()), std::runtime_error);
}

}  // namespace
}  // namespace logging
