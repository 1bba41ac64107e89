#include "platform/wipe.hpp"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <vector>

namespace {

TEST(Wipe, EveryByteBecomesZero) {
  std::string secret = "hunter22";
  secret.reserve(64);
  const auto capacity = secret.capacity();
  platform::Wipe(secret);
  EXPECT_EQ(secret, std::string(8, '\0'));
  EXPECT_EQ(secret.capacity(), capacity);  // a string keeps its storage, to be reused

  std::array<unsigned char, 64> digest;
  digest.fill(0xAB);
  platform::Wipe(std::span(digest).first(32));
  for (std::size_t i = 0; i < digest.size(); ++i) EXPECT_EQ(digest[i], i < 32 ? 0 : 0xAB) << i;
}

// Nothing to wipe touches nothing, even where the range starts inside memory
// that holds something. A range without storage has a null pointer, which the
// system's wipe must not be given (the sanitizer build checks it).
TEST(Wipe, AnEmptyRangeLeavesItsNeighboursAlone) {
  std::array<unsigned char, 8> bytes;
  bytes.fill(0xAB);
  platform::Wipe(std::span(bytes).subspan(4, 0));
  platform::Wipe(bytes.data() + 2, 0);
  for (const auto b : bytes) EXPECT_EQ(b, 0xAB);
  std::vector<unsigned char> none;
  ASSERT_EQ(none.data(), nullptr);
  platform::Wipe(std::span(none));
}

}  // namespace
