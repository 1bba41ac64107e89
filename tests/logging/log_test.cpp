#include "logging/log.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace logging {
namespace {

TEST(Log, CaptureTakesMessagesWithoutPrefix) {
  Capture capture;
  Printf("Data Path: %s", "/srv/data");
  Printf("ends with newline\n");
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"Data Path: /srv/data", "ends with newline"}));
}

// A Redirect takes only the lines of its own thread, so that a server can check
// zone files on one thread while the others log as ever; one made inside
// another takes over until it ends.
TEST(Log, RedirectTakesTheLinesOfItsThreadOnly) {
  Capture capture;
  std::vector<std::string> mine, inner;
  {
    const Redirect into([&mine](std::string_view line) { mine.emplace_back(line); });
    Printf("here %d", 1);
    std::thread([] { Printf("elsewhere"); }).join();
    {
      const Redirect nested([&inner](std::string_view line) { inner.emplace_back(line); });
      Printf("nested");
    }
    Printf("here %d", 2);
  }
  Printf("after");
  EXPECT_EQ(mine, (std::vector<std::string>{"here 1", "here 2"}));
  EXPECT_EQ(inner, (std::vector<std::string>{"nested"}));
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"elsewhere", "after"}));
}

TEST(Log, PrefixForms) {
  // 2021-03-04 05:06:07.089012 UTC, shown in local time: check the shape only.
  const long long micros = 1614834367089012LL;
  const auto here = SourceLocation::current();
  const std::string longForm = PrefixText(Prefix::kLong, micros, here);
  const std::string shortForm = PrefixText(Prefix::kShort, micros, here);
  // Test code may use std::regex; the server itself does not.
  EXPECT_TRUE(std::regex_match(longForm, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.089012 log_test\.cpp:\d+: )")))
      << longForm;
  EXPECT_TRUE(std::regex_match(shortForm, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )"))) << shortForm;
  EXPECT_EQ(longForm.substr(0, 19), shortForm.substr(0, 19));
  EXPECT_NE(longForm.find(":" + std::to_string(here.line_number()) + ": "), std::string::npos);
}

// What really reaches the standard error stream: the prefix names the file and
// line of the logging call itself, not of the log's own code.
TEST(Log, StandardErrorLinesNameTheCallSite) {
  char path[] = "/tmp/log_test_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(fd, STDERR_FILENO), 0);
  const Prefix before = CurrentPrefix();
  SetPrefix(Prefix::kLong);
  const int line = __LINE__ + 1;
  Printf("long %d", 1);
  SetPrefix(Prefix::kShort);
  Printf("short %q", "x");
  SetPrefix(before);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fd);
  std::ifstream in(path);
  std::stringstream got;
  got << in.rdbuf();
  std::remove(path);
  const std::string want = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} log_test\.cpp:)" + std::to_string(line) +
                           R"(: long 1\n)" + R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d short "x"\n)";
  EXPECT_TRUE(std::regex_match(got.str(), std::regex(want))) << got.str();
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
  ASSERT_EQ(lines.size(), 1600u);
  for (const auto& l : lines) EXPECT_EQ(l.rfind("thread ", 0), 0u) << l;
}

}  // namespace
}  // namespace logging
