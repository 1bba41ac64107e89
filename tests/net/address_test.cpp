/*
 * Pins how hosts, ports and endpoints are written as text, including IPv6 addresses and IPv4 ones
 * mapped into IPv6.
 */
#include "net/address.hpp"

#include <gtest/gtest.h>

namespace net {
namespace {

TEST(Address, JoinHostPort) {
  EXPECT_EQ(JoinHostPort("127.0.0.1", "4001"), "127.0.0.1:4001");
  EXPECT_EQ(JoinHostPort("localhost", "http"), "localhost:http");
  EXPECT_EQ(JoinHostPort("", "4001"), ":4001");
  // An IPv6 address has colons itself, so brackets mark where the port begins.
  EXPECT_EQ(JoinHostPort("::1", "4001"), "[::1]:4001");
}

TEST(Address, EndpointText) {
  using asio::ip::make_address;
  using asio::ip::tcp;
  EXPECT_EQ(AddressText(tcp::endpoint(make_address("10.1.2.3"), 5555)), "10.1.2.3:5555");
  EXPECT_EQ(AddressText(tcp::endpoint(make_address("::1"), 80)), "[::1]:80");
  // What an IPv4 peer looks like to a listener on [::].
  EXPECT_EQ(AddressText(tcp::endpoint(make_address("::ffff:127.0.0.1"), 4001)), "127.0.0.1:4001");
  // The mapped prefix is dropped, so an IPv4 peer reads the same on either kind of listener.
  EXPECT_EQ(HostText(make_address("::ffff:127.0.0.1")), "127.0.0.1");
  EXPECT_EQ(HostText(make_address("2001:db8::7")), "2001:db8::7");
  EXPECT_EQ(AddressText(tcp::endpoint(make_address("::"), 4001)), "[::]:4001");
}

}  // namespace
}  // namespace net
