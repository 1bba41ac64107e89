#include "comms/internal/errors.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include "frontend/frontend.hpp"
#include "net/asio.hpp"

namespace comms::internal {
namespace {

TEST(ConnectionErrors, OnlySlotRefusalClosingAndDeadlinesAreTemporary) {
  struct Case {
    const char* name;
    std::error_code ec;
    bool temporary, timeout;
  };
  const Case cases[] = {
      {"no slot", noLeaseError(), true, false},
      {"front end closed", frontend::ClosedError(), true, false},
      {"read deadline", readTimeoutError(), true, true},
      {"write deadline", writeTimeoutError(), true, true},
      {"end of stream", net::ErrorCode(asio::error::eof), false, false},
      {"reset", net::ErrorCode(asio::error::connection_reset), false, false},
      {"broken pipe", net::ErrorCode(asio::error::broken_pipe), false, false},
      {"output overflow", net::ErrorCode(asio::error::no_buffer_space), false, false},
      // The kernel's own time-out (keep-alive) means the peer is gone.
      {"kernel time-out", net::ErrorCode(asio::error::timed_out), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isTemporary(c.ec), c.temporary);
    EXPECT_EQ(isTimeout(c.ec), c.timeout);
  }
}

TEST(ConnectionErrors, SlotRefusalText) { EXPECT_EQ(noLeaseError().message(), "Server Full"); }

}  // namespace
}  // namespace comms::internal
