/*
 * Checks that wiping zeroes the bytes in place and keeps the length, for strings and for spans.
 */
#include "platform/wipe.hpp"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>

namespace {

TEST(Wipe, EveryByteBecomesZero) {
  std::string secret = "hunter22";
  platform::Wipe(secret);
  EXPECT_EQ(secret, std::string(8, '\0'));

  std::array<unsigned char, 64> digest;
  digest.fill(0xAB);
  platform::Wipe(std::span(digest).first(32));
  // The untouched upper half shows that the wipe stops at the span's end.
  for (std::size_t i = 0; i < digest.size(); ++i) EXPECT_EQ(digest[i], i < 32 ? 0 : 0xAB) << i;

  std::string empty;
  platform::Wipe(empty);  // nothing to wipe is fine
  EXPECT_TRUE(empty.empty());
}

}  // namespace
