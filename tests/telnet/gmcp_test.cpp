/*
 * Sends twice as many packages as a GMCP client may register, then "Room": the message still
 * counts as well formed, early packages are kept and late ones are ignored.
 */
#include "telnet/gmcp.hpp"

#include <gtest/gtest.h>

#include <string>

namespace telnet {
namespace {

TEST(GMCP, PackagesAreBounded) {
  GMCPClient c;
  std::string many = "Core.Supports.Set [";
  for (std::size_t i = 0; i < 2 * kMaxGMCPPackages; ++i) many += (i ? ",\"P" : "\"P") + std::to_string(i) + " 1\"";
  many += ",\"Room 1\"]";
  EXPECT_FALSE(c.Handle(many).malformed);
  EXPECT_TRUE(c.Supports("P0"));
  EXPECT_FALSE(c.Supports("Room"));  // past the bound
}

}  // namespace
}  // namespace telnet
