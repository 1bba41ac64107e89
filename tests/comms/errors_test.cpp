/*
 * The predicates that sort a connection's error codes are run over a table of codes, some the
 * program's own and some from the network library. Each row states the expected answer of all
 * three predicates, so a code that changes class fails under its row's name. A separate check pins
 * the text a client sees when no slot is free.
 */
#include "comms/internal/errors.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include "frontend/frontend.hpp"
#include "net/asio.hpp"

namespace comms::internal {
namespace {

TEST(ConnectionErrors, OnlyRefusalsClosingAndTimeOutsAreTemporary) {
  struct Case {
    const char* name;
    std::error_code ec;
    // The flags overlap: a passed deadline is both temporary and a time-out, and a turned-away
    // client is temporary too, while a closed front end is temporary without being either of the
    // others.
    bool temporary, timeout, turnedAway;
  };
  const Case cases[] = {
      {"no slot", NoLeaseError(), true, false, true},
      {"too many from the address", AddressLimitError(), true, false, true},
      {"front end closed", frontend::ClosedError(), true, false, false},
      {"read deadline", ReadTimeoutError(), true, true, false},
      {"write deadline", WriteTimeoutError(), true, true, false},
      // Ends like an idle connection, with the same texts.
      {"login deadline", LoginTimeoutError(), true, true, false},
      {"shutdown", ShutdownError(), true, false, false},
      {"end of stream", net::ErrorCode(asio::error::eof), false, false, false},
      {"reset", net::ErrorCode(asio::error::connection_reset), false, false, false},
      {"broken pipe", net::ErrorCode(asio::error::broken_pipe), false, false, false},
      {"output overflow", net::ErrorCode(asio::error::no_buffer_space), false, false, false},
      // The kernel's own time-out (keep-alive) means the peer is gone.
      {"kernel time-out", net::ErrorCode(asio::error::timed_out), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsTemporary(c.ec), c.temporary);
    EXPECT_EQ(IsTimeout(c.ec), c.timeout);
    EXPECT_EQ(IsTurnedAway(c.ec), c.turnedAway);
  }
}

TEST(ConnectionErrors, SlotRefusalText) { EXPECT_EQ(NoLeaseError().message(), "Server Full"); }

}  // namespace
}  // namespace comms::internal
