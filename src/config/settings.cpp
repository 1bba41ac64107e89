// The reader of the settings: every row of every record (config/config.hpp)
// becomes one entry of the table that the configuration file is applied through.
#include "config/internal/settings.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "config/internal/startup.hpp"
#include "logging/log.hpp"
#include "recordjar/decode/decode.hpp"
#include "text/colorize.hpp"
#include "text/unicode.hpp"

namespace config::internal {

namespace {

namespace decode = recordjar::decode;

// What a decoder made of a value; read is false when the text could not be
// read and value is the decoder's fallback.
template <class T>
struct Decoded {
  T value;
  bool read = true;
};

// The decoders the rows name. Those that can fail say so (kCanFail) and what
// they read (kWhat), for the line that names the setting.
namespace decoders {

// A decoder that reads every text.
template <class T, T (*DecodeAll)(std::string_view)>
struct Total {
  using Type = T;
  static constexpr bool kCanFail = false;
  static Decoded<Type> Read(std::string_view v) { return {DecodeAll(v)}; }
};

// A decoder of recordjar/decode that can fail: it logs its own line for a value
// it cannot read and gives its fallback.
template <class T, std::optional<T> (*ReadQuietly)(std::string_view), T (*DecodeOrFallBack)(std::string_view)>
struct Partial {
  using Type = T;
  static constexpr bool kCanFail = true;
  static Decoded<Type> Read(std::string_view v) {
    if (const auto r = ReadQuietly(v)) return {*r};
    return {DecodeOrFallBack(v), false};
  }
};

std::string asWritten(std::string_view v) { return std::string(v); }
std::string trimmed(std::string_view v) { return std::string(text::TrimSpace(v)); }

// Lists of addresses and origins are separated by white space: the colons of
// URLs and IPv6 addresses rule out the colon-separated list of the data files.
std::vector<std::string> words(std::string_view v) {
  std::vector<std::string> out;
  for (const std::string_view w : text::Fields(v)) out.emplace_back(w);
  return out;
}

using Text = Total<std::string, asWritten>;
using Trimmed = Total<std::string, trimmed>;
using Colorized = Total<std::string, text::Colorize>;
using Words = Total<std::vector<std::string>, words>;

struct Boolean : Partial<bool, decode::ReadBoolean, decode::Boolean> {
  static constexpr std::string_view kWhat = "a boolean";
};
struct Integer : Partial<std::int64_t, decode::ReadInteger, decode::Integer> {
  static constexpr std::string_view kWhat = "an integer";
};
struct Duration : Partial<logging::Duration, decode::ReadDuration, decode::Duration> {
  static constexpr std::string_view kWhat = "a duration";
};

// An unknown kind keeps today's hashes: a typo must not stop anyone logging in,
// and every stored kind is read whatever this says. Its line names the setting.
struct PasswordHash {
  using Type = config::PasswordHash;
  static constexpr bool kCanFail = false;
  static Decoded<Type> Read(std::string_view v) {
    const std::string kind = decode::Keyword(v);
    if (kind == "ARGON2ID") return {Type::argon2id};
    if (kind != "SHA512") logging::Printf("Invalid setting LOGIN.HASH: %q is not sha512 or argon2id, using sha512", v);
    return {Type::sha512};
  }
};

// An unknown mode keeps HTTPS alone: a typo must not open plain HTTP beside it.
// Its line names the setting.
struct WebTls {
  using Type = config::WebTls;
  static constexpr bool kCanFail = false;
  static Decoded<Type> Read(std::string_view v) {
    const std::string mode = decode::Keyword(text::TrimSpace(v));
    if (mode == "AUTO") return {Type::kAuto};
    if (mode == "OFF") return {Type::kOff};
    if (mode != "ONLY") logging::Printf("Invalid setting WEB.TLS: %q is not only, auto or off, using only", v);
    return {Type::kOnly};
  }
};

}  // namespace decoders

template <class T>
constexpr bool kBoundable = std::is_same_v<T, std::int64_t> || std::is_same_v<T, logging::Duration>;

template <Bound B, class T>
bool within(const T& v) {
  if constexpr (B == Bound::kNonNegative) return v >= T{};
  if constexpr (B == Bound::kPositive) return v > T{};
  return true;
}

// What the file says for one setting, decoded and checked, into its field. A
// value the decoder cannot read leaves the decoder's fallback, as the decoders
// promise, unless the fallback is out of bounds too.
template <class Decoder, Bound B>
void store(typename Decoder::Type& field, const typename Decoder::Type& builtIn, std::string_view key,
           std::string_view value) {
  using Type = typename Decoder::Type;
  static_assert(B == Bound::kAny || kBoundable<Type>, "only an integer or a duration has bounds");
  Decoded<Type> d = Decoder::Read(value);
  const bool inBounds = within<B>(d.value);
  if constexpr (Decoder::kCanFail) {
    if (!d.read) {
      logging::Printf(inBounds ? "Invalid setting %s: %q cannot be read as %s, using %s"
                               : "Invalid setting %s: %q cannot be read as %s, using default: %s",
                      key, value, Decoder::kWhat, inBounds ? d.value : builtIn);
      field = inBounds ? d.value : builtIn;
      return;
    }
  }
  if constexpr (B != Bound::kAny) {
    if (!inBounds) {
      logging::Printf("Invalid setting %s: %s %s, using default: %s", key, d.value,
                      B == Bound::kPositive ? "must be above zero" : "cannot be negative", builtIn);
      field = builtIn;
      return;
    }
  }
  field = std::move(d.value);
}

// One row of a record's list as an entry of the table. The built-in default is
// the field of a fresh record, which the same row initialised.
#define HEARTH_SETTING_ROW(Record, Field, FieldType, Default, Decoder, Limit, Description)                       \
  Setting{#Record "." #Field, Description, &Record.Field, &typeid(FieldType),                                    \
          [](std::string_view key, std::string_view value) {                                                     \
            static_assert(std::is_same_v<FieldType, decoders::Decoder::Type>, "the decoder makes another type"); \
            store<decoders::Decoder, Bound::Limit>(Record.Field, Record##Settings{}.Field, key, value);          \
          }},
#define HEARTH_RECORD_ROWS(Record, List) List(HEARTH_SETTING_ROW)

constexpr Setting kSettings[] = {HEARTH_SETTINGS_RECORDS(HEARTH_RECORD_ROWS)};

#undef HEARTH_RECORD_ROWS
#undef HEARTH_SETTING_ROW

// The table by upper-case key, as the file's keys come.
const std::unordered_map<std::string, const Setting*>& byKey() {
  static const auto table = [] {
    std::unordered_map<std::string, const Setting*> t;
    for (const Setting& s : kSettings) t.emplace(text::Upper(s.key), &s);
    return t;
  }();
  return table;
}

}  // namespace

std::span<const Setting> Settings() { return kSettings; }

void Apply(const recordjar::Record& record) {
  const auto& table = byKey();
  for (const auto& [key, value] : record) {
    const auto it = table.find(key);
    if (it == table.end()) {
      logging::Printf("Unknown setting %s: %s", key, value);
      continue;
    }
    it->second->apply(key, value);
  }
}

}  // namespace config::internal

namespace config {

std::string_view KeyOf(const bool& field) {
  for (const internal::Setting& s : internal::Settings()) {
    if (s.field == &field && *s.type == typeid(bool)) return s.key;
  }
  return {};
}

}  // namespace config
