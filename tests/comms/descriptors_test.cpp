/*
 * Raising the process's descriptor limit, counting the free descriptors and holding one in reserve
 * are checked against the real kernel limit. Each test declares its LimitGuard first, narrows the
 * soft limit with setrlimit and compares the results with it. The limit belongs to the whole
 * process, so the guard's destructor must undo the change even when an ASSERT returns early.
 */
#include "comms/internal/descriptors.hpp"

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace comms::internal {
namespace {

// Puts the process's descriptor limits back as they were.
class LimitGuard {
 public:
  LimitGuard() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
  ~LimitGuard() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  LimitGuard(const LimitGuard&) = delete;
  LimitGuard& operator=(const LimitGuard&) = delete;
  const rlimit& Saved() const { return saved_; }

 private:
  rlimit saved_{};
};

TEST(Descriptors, TheSoftLimitIsRaisedToTheHardOne) {
  LimitGuard guard;
  const rlimit hard = guard.Saved();
  // The soft limit is about to become 100, so the hard one must be finite and above that, or
  // raising would show nothing.
  if (hard.rlim_max == RLIM_INFINITY || hard.rlim_max < 128) GTEST_SKIP() << "no finite hard limit to raise to";
  rlimit lowered = hard;
  // Only the soft limit moves: an unprivileged process that lowers its hard limit cannot raise it
  // again.
  lowered.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  const auto raised = RaiseDescriptorLimit();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->before, 100u);
  EXPECT_EQ(raised->after, hard.rlim_max);
  rlimit now{};
  ::getrlimit(RLIMIT_NOFILE, &now);
  EXPECT_EQ(now.rlim_cur, hard.rlim_max);

  // At the hard limit already: nothing to do.
  const auto again = RaiseDescriptorLimit();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->before, again->after);
}

TEST(Descriptors, FreeCountsWhatTheSoftLimitLeavesAndTheSpareHoldsOne) {
  LimitGuard guard;
  const auto open = OpenDescriptors();
  ASSERT_TRUE(open);
  rlimit tight = guard.Saved();
  // With 7 descriptors open the limit becomes 17, which leaves 10 free, and 9 while the spare is
  // held.
  tight.rlim_cur = *open + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  EXPECT_EQ(FreeDescriptors(), 10u);

  SpareDescriptor spare;
  EXPECT_TRUE(spare.Held());
  EXPECT_EQ(FreeDescriptors(), 9u);
  EXPECT_TRUE(spare.Release());
  EXPECT_FALSE(spare.Release());
  EXPECT_EQ(FreeDescriptors(), 10u);
  EXPECT_TRUE(spare.Take());
  EXPECT_EQ(FreeDescriptors(), 9u);
}

}  // namespace
}  // namespace comms::internal
