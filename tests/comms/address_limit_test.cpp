#include "comms/internal/address_limit.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace comms::internal {
namespace {

TEST(AddressLimit, TheAddressIsThePeersIPWithoutItsPort) {
  struct Case {
    std::string_view peer, address;
  };
  const Case cases[] = {
      {"192.0.2.7:4321", "192.0.2.7"},
      {"[2001:db8::7]:4321", "2001:db8::7"},
      {"[::1]:80", "::1"},
      {"2001:db8::7", "2001:db8::7"},  // no port to take off
      {"192.0.2.7", "192.0.2.7"},
      {"", ""},
      // The client a trusted proxy named, not the proxy.
      {"203.0.113.5 via 127.0.0.1:4321", "203.0.113.5"},
      {"[2001:db8::9] via [::1]:4321", "2001:db8::9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    EXPECT_EQ(AddressLimit::AddressOf(c.peer), c.address);
  }
}

TEST(AddressLimit, CountsConnectionsPerAddressAcrossPorts) {
  AddressLimit limit(2);
  EXPECT_TRUE(limit.TryAcquire("192.0.2.7:1000"));
  EXPECT_TRUE(limit.TryAcquire("192.0.2.7:1001"));
  EXPECT_FALSE(limit.TryAcquire("192.0.2.7:1002"));
  EXPECT_EQ(limit.Count("192.0.2.7:9"), 2);  // a refusal counts nothing
  // Another address, also one that shares a prefix, has its own count.
  EXPECT_TRUE(limit.TryAcquire("192.0.2.70:1000"));
  EXPECT_TRUE(limit.TryAcquire("[2001:db8::7]:1000"));
  EXPECT_TRUE(limit.TryAcquire("[2001:db8::7]:1001"));
  EXPECT_FALSE(limit.TryAcquire("[2001:db8::7]:1002"));

  limit.Release("192.0.2.7:1000");
  EXPECT_TRUE(limit.TryAcquire("192.0.2.7:1003"));
  EXPECT_FALSE(limit.TryAcquire("192.0.2.7:1004"));

  // Addresses whose connections have all gone are forgotten.
  for (const char* peer :
       {"192.0.2.7:1001", "192.0.2.7:1003", "192.0.2.70:1000", "[2001:db8::7]:1000", "[2001:db8::7]:1001"}) {
    limit.Release(peer);
  }
  EXPECT_EQ(limit.Addresses(), 0u);
}

TEST(AddressLimit, NoLimitAndUnknownPeersCountNothing) {
  for (const std::int64_t most : {0, -1}) {
    SCOPED_TRACE(most);
    AddressLimit limit(most);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(limit.TryAcquire("192.0.2.7:1000"));
    EXPECT_EQ(limit.Addresses(), 0u);
    limit.Release("192.0.2.7:1000");
  }
  AddressLimit one(1);
  EXPECT_TRUE(one.TryAcquire(""));
  EXPECT_TRUE(one.TryAcquire(""));
  EXPECT_EQ(one.Addresses(), 0u);
}

}  // namespace
}  // namespace comms::internal
