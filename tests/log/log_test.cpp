/*
 * Checks what a Capture records, the shape of the two prefixes, and that lines printed by several
 * threads at once arrive whole. The Capture is made before the first Printf, and the threads are
 * joined before its lines are read.
 */
#include "log/log.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace logging {
namespace {

TEST(Log, CaptureTakesMessagesWithoutPrefix) {
  Capture capture;
  Printf("Data Path: %s", "/srv/data");
  Printf("ends with newline\n");
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"Data Path: /srv/data", "ends with newline"}));
}

TEST(Log, PrefixForms) {
  // 2021-03-04 05:06:07.089012 UTC, shown in local time: check the shape only.
  const long long micros = 1614834367089012LL;
  const auto here = SourceLocation::current();
  const std::string longForm = PrefixText(Prefix::kLong, micros, here);
  const std::string shortForm = PrefixText(Prefix::kShort, micros, here);
  // Test code may use std::regex; the server itself does not.
  EXPECT_TRUE(std::regex_match(
      longForm, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.089012 log_test\.cpp:\d+: )")))
      << longForm;
  EXPECT_TRUE(std::regex_match(shortForm, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )")))
      << shortForm;
  // The date takes 10 characters, the blank 1 and the time to the second 8, so the first 19 must
  // agree in both forms.
  EXPECT_EQ(longForm.substr(0, 19), shortForm.substr(0, 19));
  EXPECT_NE(longForm.find(":" + std::to_string(here.line_number()) + ": "), std::string::npos);
}

TEST(Log, ManyThreadsKeepWholeLines) {
  Capture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Printf("thread %d line %d", t, i);
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = capture.Lines();
  // 8 threads with 200 lines each; a line lost or broken in two would change the count.
  ASSERT_EQ(lines.size(), 1600u);
  for (const auto& l : lines) EXPECT_EQ(l.rfind("thread ", 0), 0u) << l;
}

}  // namespace
}  // namespace logging
