/*
 * Exercises Argon2id hashing, the Secret byte holder and the HashPool worker pool. The hashing
 * tests feed HashArgon2id's output to VerifyArgon2id, so the encoded string alone must carry the
 * salt and cost. The pool test counts running jobs with atomics, while a mutex and condition
 * variable tell the test thread when the last one is done.
 */
#include "frontend/internal/password.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace frontend::internal {
namespace {

TEST(Argon2id, StandardEncodingAtTheRequiredCostAndChecksBothWays) {
  const std::string hash = HashArgon2id("correct horse battery");
  EXPECT_TRUE(hash.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << hash;
  EXPECT_TRUE(VerifyArgon2id(hash, "correct horse battery"));
  EXPECT_FALSE(VerifyArgon2id(hash, "correct horse batterY"));
  EXPECT_FALSE(VerifyArgon2id(hash, ""));
  // A second hash of the same password has its own salt.
  EXPECT_NE(HashArgon2id("correct horse battery"), hash);
}

TEST(Argon2id, AnythingElseNeverMatches) {
  for (const std::string bad : {"", "garbage", "$argon2id$v=19$m=19456,t=2,p=1$AAAA$BBBB",
                                "$argon2i$v=19$m=16,t=2,p=1$c29tZXNhbHQ$Dla3S7wPQBkdU3Ju6v1X2A"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(VerifyArgon2id(bad, "password"));
  }
}

TEST(Secret, WipesItsBytesAndMovesWithoutACopy) {
  Secret s("hunter2");
  // Seven characters would normally fit inside a std::string object, so an unchanged address after
  // the move shows that Secret keeps its bytes outside itself.
  const char* bytes = s.View().data();
  Secret moved(std::move(s));
  EXPECT_EQ(moved.View().data(), bytes);
  EXPECT_TRUE(s.View().empty());  // NOLINT(bugprone-use-after-move): the point of the test
  moved.Wipe();
  // Wiping zeroes the bytes but keeps the length of seven.
  EXPECT_EQ(moved.View(), std::string(7, '\0'));
}

TEST(HashPool, RunsEveryJobWithAtMostItsWorkersAtOnce) {
  constexpr int kJobs = 40;
  std::mutex mu;
  std::condition_variable done;
  int finished = 0;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  {
    HashPool pool(3);
    for (int i = 0; i < kJobs; ++i) {
      pool.Submit([&] {
        const int now = ++running;
        int seen = most.load();
        // A failed exchange reloads seen, so the loop ends once most is at least now.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --running;
        std::lock_guard lock(mu);
        ++finished;
        done.notify_all();
      });
    }
    // Declared after the pool, so mu is released before the pool is destroyed.
    std::unique_lock lock(mu);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return finished == kJobs; }));
  }
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 1);
}

}  // namespace
}  // namespace frontend::internal
