/*
 * Binds real listening sockets and checks both outcomes of BindListener. On success the acceptor
 * is set and the bound endpoint carries the port in use; on failure the acceptor is empty and an
 * error text says why. Port 0 lets the system choose, which keeps the tests from depending on a
 * fixed free port.
 */
#include "net/listener.hpp"

#include <gtest/gtest.h>

#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>

#include "net/address.hpp"

namespace net {
namespace {

using asio::ip::tcp;

// Whether a client can connect to port on 127.0.0.1 and be taken by acceptor.
bool takesALoopbackClient(tcp::acceptor& acceptor, asio::io_context& context, std::uint16_t port) {
  tcp::socket client(context);
  ErrorCode ec;
  // Connecting before accepting works on one thread, because the system completes the handshake
  // for a listening socket and queues the connection until accept takes it.
  client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return false;
  tcp::socket served(context);
  acceptor.accept(served, ec);
  return !ec;
}

TEST(BindListener, LoopbackWithAnyPort) {
  asio::io_context context;
  BoundListener l = BindListener(context, "127.0.0.1", "0");
  ASSERT_TRUE(l.acceptor) << l.error;
  EXPECT_EQ(l.bound.address(), asio::ip::make_address("127.0.0.1"));
  EXPECT_NE(l.bound.port(), 0);
  EXPECT_TRUE(takesALoopbackClient(*l.acceptor, context, l.bound.port()));
}

TEST(BindListener, EmptyHostTakesIPv4PeersToo) {
  asio::io_context context;
  BoundListener l = BindListener(context, "", "0");
  ASSERT_TRUE(l.acceptor) << l.error;
  EXPECT_TRUE(l.bound.address().is_unspecified()) << AddressText(l.bound);
  EXPECT_TRUE(takesALoopbackClient(*l.acceptor, context, l.bound.port()));
}

TEST(BindListener, Failures) {
  asio::io_context context;
  // This listener must outlive the loop below: its open socket is what makes the first case fail
  // to bind.
  BoundListener taken = BindListener(context, "127.0.0.1", "0");
  ASSERT_TRUE(taken.acceptor) << taken.error;
  const std::string takenPort = std::to_string(taken.bound.port());

  struct Case {
    std::string host, port;
    bool resolveFailed;
    std::string errorStart;
  };
  const Case cases[] = {
      {"127.0.0.1", takenPort, false, "127.0.0.1:" + takenPort + ": "},
      {"127.0.0.1", "no-such-service", true, "127.0.0.1:no-such-service: "},
      {"::1", "no-such-service", true, "[::1]:no-such-service: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + c.port);
    const BoundListener l = BindListener(context, c.host, c.port);
    EXPECT_FALSE(l.acceptor);
    EXPECT_EQ(l.resolveFailed, c.resolveFailed);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the system's reason after it may vary.
    EXPECT_EQ(l.error.rfind(c.errorStart, 0), 0u) << l.error;
    EXPECT_GT(l.error.size(), c.errorStart.size()) << "no reason given";
  }
}

}  // namespace
}  // namespace net
