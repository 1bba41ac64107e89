#include "recordjar/encode/encode.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "text/unicode.hpp"

namespace recordjar::encode {

namespace {

// English names whatever the locale: the files are read by people anywhere.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An index into a table of n names, safe for a hand-made, unnormalised tm.
int wrap(int value, int n) { return ((value % n) + n) % n; }

}  // namespace

std::string Keyword(std::string_view s) { return text::Upper(s); }

std::string KeywordList(const std::vector<std::string>& words) {
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += words[i];
  }
  return text::Upper(joined);
}

std::string Duration(std::chrono::nanoseconds d) {
  const std::int64_t ns = d.count();
  if (ns == 0) return "0";
  // The magnitude as unsigned: the most negative duration has no positive twin.
  const std::uint64_t magnitude = ns < 0 ? ~static_cast<std::uint64_t>(ns) + 1 : static_cast<std::uint64_t>(ns);
  struct Unit {
    std::uint64_t ns;
    const char* name;
  };
  constexpr Unit kUnits[] = {{3600ULL * 1000000000, "h"},
                             {60ULL * 1000000000, "m"},
                             {1000000000, "s"},
                             {1000000, "ms"},
                             {1000, "us"},
                             {1, "ns"}};
  for (const Unit& u : kUnits) {
    if (magnitude % u.ns == 0) return (ns < 0 ? "-" : "") + std::to_string(magnitude / u.ns) + u.name;
  }
  return std::to_string(ns) + "ns";  // not reached: every count divides by 1
}

std::string Boolean(bool b) { return b ? "true" : "false"; }

std::string PairList(const std::vector<std::array<std::string, 2>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += ' ';
    out += key;
    if (!value.empty()) out += '=' + value;
  }
  return out;
}

std::string StringList(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) {
    if (!out.empty()) out += " : ";
    out += t;
  }
  return out;
}

std::string KeyedStringList(const std::vector<std::array<std::string, 2>>& pairs) {
  std::string out;
  for (const auto& [key, text] : pairs) {
    if (!out.empty()) out += " : ";
    out += key + "=" + text;
  }
  return out;
}

std::string DateTime(const std::tm& local) {
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d ", kWeekdays[wrap(local.tm_wday, 7)],
                        local.tm_mday, kMonths[wrap(local.tm_mon, 12)], local.tm_year + 1900, local.tm_hour,
                        local.tm_min, local.tm_sec);
  std::string out(buf, static_cast<std::size_t>(n));
  // The abbreviation as the system gives it, even where that is itself an
  // offset ("+04" for Asia/Dubai): only a zone without any name gets the full
  // numeric offset.
  const char* zone = local.tm_zone;
  if (zone != nullptr && zone[0] != '\0') {
    out += zone;
  } else {
    const long minutes = local.tm_gmtoff / 60;
    n = std::snprintf(buf, sizeof buf, "%c%02ld%02ld", minutes < 0 ? '-' : '+', std::labs(minutes) / 60,
                      std::labs(minutes) % 60);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string DateTime(std::time_t t) {
  // glibc loads the zone on the first conversion and hands out pointers into
  // what it loaded (tm_zone); loading it once, before any caller can race the
  // first conversion, makes that hand-over visible to every thread.
  static const bool zoneLoaded = [] {
    tzset();
    return true;
  }();
  (void)zoneLoaded;
  std::tm local{};
  localtime_r(&t, &local);
  return DateTime(local);
}

}  // namespace recordjar::encode
