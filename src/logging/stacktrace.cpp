/*
 * Takes up to 64 frames of the calling thread and gives each a line, with the mangled name inside
 * the symbol text replaced by its readable form where that works.
 */
#include "logging/stacktrace.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace logging {

namespace {

// "binary(mangled+0x1f) [0x…]" with the function name demangled, as far as the
// symbol is known.
std::string frameText(const char* frame) {
  std::string_view f(frame);
  const auto open = f.find('(');
  const auto plus = f.find('+', open);
  // A frame without a name, such as binary(+0x1f), has nothing to demangle and is kept whole.
  if (open == std::string_view::npos || plus == std::string_view::npos || plus == open + 1) {
    return std::string(f);
  }
  const std::string mangled(f.substr(open + 1, plus - open - 1));
  int status = 0;
  const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                    std::free);
  // Names that aren't mangled C++, such as main, are refused and stay as they were.
  if (status != 0 || !name) return std::string(f);
  return std::string(f.substr(0, open + 1)) + name.get() + std::string(f.substr(plus));
}

}  // namespace

std::string StackTrace() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  // The array and its strings are one allocation, so a single free releases them all.
  const std::unique_ptr<char*, void (*)(void*)> names(::backtrace_symbols(frames, n), std::free);
  if (!names) return {};
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += "\n\t";
    out += frameText(names.get()[i]);
  }
  return out;
}

}  // namespace logging
