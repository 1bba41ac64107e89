/*
 * Checks the cap on pending places, per address and in total. TryAdmit either hands out a ticket,
 * which holds a place until it is released or destroyed, or says whether the address was the
 * reason for refusal.
 */
#include "net/pending_limit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace net {
namespace {

TEST(PendingLimit, PerAddressAndTotal) {
  // Two places per address, three in all.
  PendingLimit limit(2, 3);
  auto a1 = limit.TryAdmit("192.0.2.1");
  auto a2 = limit.TryAdmit("192.0.2.1");
  ASSERT_TRUE(a1.ticket && a2.ticket);
  const auto a3 = limit.TryAdmit("192.0.2.1");
  EXPECT_FALSE(a3.ticket);
  EXPECT_TRUE(a3.addressFull);
  EXPECT_EQ(limit.Count("192.0.2.1"), 2);

  auto b1 = limit.TryAdmit("192.0.2.2");
  ASSERT_TRUE(b1.ticket);
  // This address has one of its two places; the refusal comes from the total, 2 + 1 = 3.
  const auto b2 = limit.TryAdmit("192.0.2.2");
  EXPECT_FALSE(b2.ticket);
  EXPECT_FALSE(b2.addressFull);  // the total was full first
  EXPECT_EQ(limit.Total(), 3);

  // A place given back is free again, at once.
  a1.ticket->Release();
  a1.ticket->Release();  // twice is once
  EXPECT_EQ(limit.Count("192.0.2.1"), 1);
  EXPECT_TRUE(limit.TryAdmit("192.0.2.2").ticket);  // admitted, and dropped with the temporary
  // Overwriting the admission destroys its ticket, which frees the place.
  b1 = {};
  a2 = {};
  EXPECT_EQ(limit.Total(), 0);
  EXPECT_EQ(limit.Count("192.0.2.1"), 0);
}

TEST(PendingLimit, ExemptAndUnknownAddressesCountOnlyTowardTheTotal) {
  PendingLimit limit(1, 3);
  std::vector<PendingLimit::Ticket> held;
  for (int i = 0; i < 2; ++i) {
    auto a = limit.TryAdmit("203.0.113.9", true);
    ASSERT_TRUE(a.ticket);
    // The tickets must be kept, or each place would be free again on the next pass.
    held.push_back(std::move(*a.ticket));
  }
  auto unknown = limit.TryAdmit("");
  ASSERT_TRUE(unknown.ticket);
  EXPECT_FALSE(limit.TryAdmit("203.0.113.9", true).ticket);  // the total holds
  EXPECT_EQ(limit.Count("203.0.113.9"), 0);
}

TEST(PendingLimit, NoLimitsAndTicketsThatOutliveTheirLimit) {
  std::optional<PendingLimit::Ticket> kept;
  {
    // Zero means no limit, yet places are still counted.
    PendingLimit none(0, 0);
    std::vector<PendingLimit::Ticket> many;
    for (int i = 0; i < 1000; ++i) many.push_back(std::move(*none.TryAdmit("192.0.2.1").ticket));
    EXPECT_EQ(none.Count("192.0.2.1"), 1000);
    kept = std::move(*none.TryAdmit("192.0.2.1").ticket);
  }
  kept.reset();  // gives its place back to counts that are still there
}

TEST(PendingShareOf, AQuarterOfTheDescriptors) {
  EXPECT_EQ(PendingShareOf(std::nullopt), 0);
  EXPECT_EQ(PendingShareOf(20000), 5000);
  // A quarter of 8 would be 2, so small shares are raised.
  EXPECT_EQ(PendingShareOf(8), 4);
}

}  // namespace
}  // namespace net
