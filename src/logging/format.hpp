#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Formatting for log lines and dumps. The verbs are those the log and dump formats
// use: %s text, %d decimal, %o octal, %x hexadecimal, %t true/false, %q quoted text,
// %p an object's identity as 0x and hex digits, %T a type name, %% a percent sign.
// Flags '-' (left align), '+' (always a sign), '0' (zero fill) and a width may come
// between % and the verb, and %[n] picks argument n (from 1) for this verb and
// continues from there. All functions are pure and safe on any thread.
namespace logging {

// Signed 64-bit nanoseconds, the duration of every data file and setting.
using Duration = std::chrono::nanoseconds;

// An object as dumps show it: its identity for %p and its type name for %T.
// A null address prints as 0x0.
struct Object {
  const void* address = nullptr;
  std::string_view type;
};

// One formatting argument: kind says which of the values it holds. Texts are
// borrowed for the duration of the call.
struct Arg {
  enum class Kind { kText, kSigned, kUnsigned, kBool, kDuration, kObject };

  Arg(std::string_view s) : kind(Kind::kText), text(s) {}
  Arg(const std::string& s) : kind(Kind::kText), text(s) {}
  Arg(const char* s) : kind(Kind::kText), text(s) {}
  Arg(bool b) : kind(Kind::kBool), boolValue(b) {}
  template <std::signed_integral I>
  Arg(I i) : kind(Kind::kSigned), signedValue(i) {}
  template <std::unsigned_integral I>
  requires(!std::same_as<I, bool>) Arg(I i) : kind(Kind::kUnsigned), unsignedValue(i) {}
  Arg(Duration d) : kind(Kind::kDuration), signedValue(d.count()) {}
  Arg(Object o) : kind(Kind::kObject), object(o) {}

  Kind kind;
  std::string_view text;
  bool boolValue = false;
  std::int64_t signedValue = 0;  // kSigned, and the nanoseconds of kDuration
  std::uint64_t unsignedValue = 0;
  Object object;
};

std::string FormatArgs(std::string_view format, std::initializer_list<Arg> args);

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  return FormatArgs(format, {Arg(args)...});
}

// The text in double quotes: a quote or backslash gets a backslash before it,
// \a \b \f \n \r \t \v stand for those controls, other non-printable characters
// are \xNN (each byte of invalid UTF-8 and the ASCII controls), \uNNNN or
// \UNNNNNNNN; printable characters, non-ASCII letters included, stand as they are.
std::string Quote(std::string_view s);

// The text form of a duration: 0s, 750ns, 1.5µs, 250ms, 2.5s, 1m30s, 1h0m0s,
// negative values with a leading "-".
std::string DurationText(Duration d);

// An address as 0x followed by lower-case hex digits; 0x0 for null.
std::string AddressText(const void* address);

}  // namespace logging
