/*
 * Turns a State into the text of a state file and back. Encode writes a header record, one record
 * per thing numbered from 1, and a closing record with the count of things. Decode checks the
 * bytes as a whole, then the header and the closing count, then the things in one pass, and gives
 * up at the first fault. Things refer to their container and origin by number, and Decode accepts
 * only numbers of earlier things, so whoever rebuilds them in order finds each one already made.
 */
#include "persist/state.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>

#include "recordjar/encode/encode.hpp"
#include "text/unicode.hpp"

namespace persist {

namespace {

constexpr std::string_view kVersion = "1";

// The structure of the file; none of these names an attribute kind.
const std::string kVersionField = "VERSION";
const std::string kLocationZone = "LOCATION.ZONE";
const std::string kLocationRef = "LOCATION.REF";
const std::string kThing = "THING";
const std::string kIn = "IN";
const std::string kOriginZone = "ORIGIN.ZONE";
const std::string kOriginRef = "ORIGIN.REF";
const std::string kOriginThing = "ORIGIN.THING";
const std::string kDisabled = "DISABLED";
const std::string kEnd = "END";

// The attribute fields a carried thing keeps: what Thing::Marshal writes for
// one. The kinds of places (exits, doors, a start) and of players are refused,
// so that a file cannot make a carried thing a start or a location.
constexpr std::array<std::string_view, 13> kKeptFields = {"ACTION", "ALIAS",     "CLEANUP",  "DESCRIPTION", "INVENTORY",
                                                          "NAME",   "NARRATIVE", "ONACTION", "ONCLEANUP",   "ONRESET",
                                                          "RESET",  "VETOES",    "WRITING"};

bool kept(std::string_view field) {
  return std::find(kKeptFields.begin(), kKeptFields.end(), field) != kKeptFields.end();
}

// Decode reads these fields itself and leaves them out of the thing's attributes; every other
// field must pass kept.
bool structural(std::string_view field) {
  return field == kThing || field == kIn || field == kOriginZone || field == kOriginRef || field == kOriginThing ||
         field == kDisabled;
}

// A header line holds one line: a line feed inside a value would start a new
// field when read back.
std::string oneLine(std::string value) {
  // Each break becomes one blank, so the length stays the same and "a\r\nb" comes back with two
  // blanks.
  std::replace_if(
      value.begin(), value.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return value;
}

// A number as Encode writes it: decimal digits only, no sign, no blanks.
std::optional<std::size_t> number(std::string_view s) {
  std::size_t n = 0;
  // Nine digits at most, so the value fits even a 32-bit size_t. The check of end below refuses
  // trailing characters, as in "12x".
  if (s.empty() || s.size() > 9) return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

const std::string* field(const recordjar::Record& r, const std::string& name) {
  const auto it = r.find(name);
  return it == r.end() ? nullptr : &it->second;
}

// Both parts of a place or neither; nullopt in the outer optional when only one.
std::optional<std::optional<Place>> place(const recordjar::Record& r, const std::string& zone, const std::string& ref) {
  const auto* z = field(r, zone);
  const auto* l = field(r, ref);
  if (z == nullptr && l == nullptr) return std::optional<Place>();
  // A part that is present but empty counts as missing, so it is refused rather than read as no
  // place.
  if (z == nullptr || l == nullptr || z->empty() || l->empty()) return std::nullopt;
  return std::optional<Place>(Place{*z, *l});
}

// Whether the bytes are text: valid UTF-8 without NUL or other control bytes
// than tab, line feed and carriage return.
bool isText(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      if (c == 0x7F) return false;
      ++i;
      continue;
    }
    const text::Rune r = text::DecodeRune(bytes, i);
    if (!r.valid) return false;
    i += r.size;
  }
  return true;
}

// record is -1 for a fault of the file as a whole, 0 for the header and n for thing n; load names
// the record in its log line when it is not negative.
Decoded fault(std::string error, int record) {
  Decoded d;
  d.error = std::move(error);
  d.record = record;
  return d;
}

}  // namespace

std::string Encode(const State& state) {
  recordjar::Jar jar;
  jar.reserve(state.things.size() + 2);
  recordjar::Record header{{kVersionField, std::string(kVersion)}};
  if (state.location) {
    header[kLocationZone] = oneLine(state.location->zone);
    header[kLocationRef] = oneLine(state.location->ref);
  }
  jar.push_back(std::move(header));
  for (std::size_t i = 0; i < state.things.size(); ++i) {
    const SavedThing& t = state.things[i];
    recordjar::Record r;
    // Attributes go in first, so that the thing's number and container set below win over a field
    // of the same name. Only the free text keeps its line breaks.
    for (const auto& [name, value] : t.fields) r[name] = name == kFreeText ? value : oneLine(value);
    r[kThing] = std::to_string(i + 1);
    r[kIn] = std::to_string(t.in);
    // At most one kind of origin is written, the place before the thing; Decode refuses a record
    // with both.
    if (t.originPlace) {
      r[kOriginZone] = oneLine(t.originPlace->zone);
      r[kOriginRef] = oneLine(t.originPlace->ref);
    } else if (t.originThing != 0) {
      r[kOriginThing] = std::to_string(t.originThing);
    }
    if (t.disabled) r[kDisabled] = recordjar::encode::Boolean(true);
    jar.push_back(std::move(r));
  }
  // Comes last and carries the count, so a file that lost its tail or a record in between is
  // noticed on reading.
  jar.push_back({{kEnd, std::to_string(state.things.size())}});
  return recordjar::WriteString(jar, kFreeText);
}

Decoded Decode(std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) return fault("larger than " + std::to_string(kMaxFileBytes) + " bytes", -1);
  if (!isText(bytes)) return fault("not text", -1);
  const recordjar::Jar jar = recordjar::Read(bytes, kFreeText);
  if (jar.empty()) return fault("empty", -1);

  const recordjar::Record& header = jar.front();
  const auto* version = field(header, kVersionField);
  if (version == nullptr) return fault("no header", 0);
  if (*version != kVersion) return fault("unknown version " + *version, 0);
  const auto location = place(header, kLocationZone, kLocationRef);
  if (!location) return fault("location without both zone and reference", 0);

  const recordjar::Record& closing = jar.back();
  const auto* end = field(closing, kEnd);
  // The size is tested too because a lone header could hold END itself; it also keeps the
  // subtraction below from wrapping.
  if (jar.size() < 2 || end == nullptr) return fault("cut short: no closing record", -1);
  const auto count = number(*end);
  // Header and closing record are not things: with three things the jar has five records, and END
  // must say 3.
  if (!count || *count != jar.size() - 2) return fault("cut short: the closing record counts other things", -1);
  if (*count > kMaxThings) return fault("more than " + std::to_string(kMaxThings) + " things", -1);

  State state;
  state.location = *location;
  state.things.reserve(*count);
  // depth[n] of thing n; the player is at depth 0.
  std::vector<std::size_t> depth{0};
  depth.reserve(*count + 1);
  // The header is jar[0], so thing n is jar[n] but state.things[n - 1].
  for (std::size_t n = 1; n <= *count; ++n) {
    const int recno = static_cast<int>(n);
    const recordjar::Record& r = jar[n];
    const auto* ordinal = field(r, kThing);
    if (ordinal == nullptr || number(*ordinal) != n) return fault("thing out of order", recno);
    SavedThing t;
    const auto* in = field(r, kIn);
    const auto container = in == nullptr ? std::nullopt : number(*in);
    // Being inside an earlier thing rules out cycles and means the container's depth and fields
    // are already known; 0 is the player.
    if (!container || *container >= n) return fault("not inside a thing before it", recno);
    if (*container != 0 && field(state.things[*container - 1].fields, "INVENTORY") == nullptr) {
      return fault("inside a thing without an inventory", recno);
    }
    t.in = *container;
    // Thing 1 in the player is at depth 1, and thing 2 inside thing 1 at depth 2, the same count
    // Capture makes.
    depth.push_back(depth[*container] + 1);
    if (depth.back() > kMaxDepth) return fault("nested deeper than " + std::to_string(kMaxDepth), recno);

    const auto origin = place(r, kOriginZone, kOriginRef);
    if (!origin) return fault("origin without both zone and reference", recno);
    t.originPlace = *origin;
    if (const auto* o = field(r, kOriginThing)) {
      const auto from = number(*o);
      // Zero is refused, as Encode leaves the field out when there is no such origin.
      if (t.originPlace || !from || *from == 0 || *from >= n) return fault("origin not a thing before it", recno);
      if (field(state.things[*from - 1].fields, "INVENTORY") == nullptr) {
        return fault("origin a thing without an inventory", recno);
      }
      t.originThing = *from;
    }
    if (const auto* d = field(r, kDisabled)) {
      if (*d != "true") return fault("disabled neither true nor absent", recno);
      t.disabled = true;
    }
    for (const auto& [name, value] : r) {
      if (structural(name)) continue;
      // One unknown attribute refuses the whole state instead of being dropped, so no thing comes
      // back with part of itself missing.
      if (!kept(name)) return fault("unknown attribute " + name, recno);
      t.fields.emplace(name, value);
    }
    state.things.push_back(std::move(t));
  }
  Decoded done;
  // Set only once every record has passed; after a fault the caller gets no state, never a partial
  // one.
  done.state = std::move(state);
  return done;
}

}  // namespace persist
