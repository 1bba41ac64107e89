#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/format.hpp"

// The process-wide log on the standard error stream. Every message becomes one
// line, written with one write call, so lines of different threads never mix.
// Safe from any thread. The namespace is "logging" because "log" is the C
// library's logarithm.
namespace logging {

enum class Prefix {
  kLong,   // 2006/01/02 15:04:05.000000 file.cpp:42: message
  kShort,  // 2006/01/02 15:04:05 message
};

void SetPrefix(Prefix p);
Prefix CurrentPrefix();

// The place of a logging call. std::source_location is missing from clang 14 with
// libstdc++ 12, while both compilers offer these builtins as default arguments.
// Spelled as std::source_location, which it stands in for.
// NOLINTBEGIN(readability-identifier-naming)
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return SourceLocation{file, line};
  }
  const char* file_name() const { return file; }
  int line_number() const { return line; }
  // NOLINTEND(readability-identifier-naming)
  const char* file = "";
  int line = 0;
};

// A format string together with the place it was written, so that the long
// prefix can name the source file and line of the logging call.
struct Format {
  template <class S>
  requires std::convertible_to<const S&, std::string_view> Format(const S& f,
                                                                  SourceLocation where = SourceLocation::current())
      : text(f), where(where) {}
  std::string_view text;
  SourceLocation where;
};

// Writes one already formatted message.
void Write(std::string_view message, SourceLocation where);

template <class... Args>
void Printf(Format format, const Args&... args) {
  Write(logging::Sprintf(format.text, args...), format.where);
}

// The prefix for the given time (microseconds since the epoch), as the log writes
// it before a message logged from the given place.
std::string PrefixText(Prefix p, long long epochMicros, SourceLocation where);

// While a Capture lives, messages go into it (without prefix and final line feed)
// instead of the standard error stream. For tests; one Capture at a time.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::vector<std::string> Lines() const;
  void Clear();
};

// While a Redirect lives, the messages logged on the thread that made it go to
// its function (without prefix and final line feed) instead of the standard
// error stream or a Capture; other threads log as before. For work that reports
// what it logs in a form of its own, such as checking zone files, also inside a
// server whose other threads go on logging. The function must not log. A
// Redirect made while another lives on the thread takes over until it ends; each
// ends on the thread that made it.
class Redirect {
 public:
  explicit Redirect(std::function<void(std::string_view message)> to);
  ~Redirect();
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  friend void Write(std::string_view message, SourceLocation where);
  std::function<void(std::string_view message)> to_;
  Redirect* previous_;  // the thread's Redirect before this one, back when this ends
};

}  // namespace logging
