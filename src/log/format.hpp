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

// One formatting argument. Texts are borrowed for the duration of the call.
class Arg {
 public:
  enum class Kind { kText, kSigned, kUnsigned, kBool, kDuration, kObject };

  Arg(std::string_view s) : kind_(Kind::kText), text_(s) {}
  Arg(const std::string& s) : kind_(Kind::kText), text_(s) {}
  Arg(const char* s) : kind_(Kind::kText), text_(s) {}
  Arg(bool b) : kind_(Kind::kBool), bool_(b) {}
  template <std::signed_integral I>
  Arg(I i) : kind_(Kind::kSigned), signed_(i) {}
  template <std::unsigned_integral I>
  requires(!std::same_as<I, bool>) Arg(I i) : kind_(Kind::kUnsigned), unsigned_(i) {}
  Arg(Duration d) : kind_(Kind::kDuration), signed_(d.count()) {}
  Arg(Object o) : kind_(Kind::kObject), object_(o) {}

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  std::int64_t signedValue() const { return signed_; }
  std::uint64_t unsignedValue() const { return unsigned_; }
  bool boolValue() const { return bool_; }
  Object object() const { return object_; }

 private:
  Kind kind_;
  std::string_view text_;
  bool bool_ = false;
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
  Object object_;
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
