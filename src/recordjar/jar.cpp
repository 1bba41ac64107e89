#include "recordjar/jar.hpp"

#include <algorithm>
#include <cstring>
#include <ios>
#include <utility>

#include "text/unicode.hpp"

namespace recordjar {

namespace {

constexpr std::string_view kSeparator = "%%";
constexpr std::string_view kComment = "//";
// Large reads keep the number of stream calls small; a line longer than this
// is carried over between reads, so line length has no limit.
constexpr std::size_t kChunk = 64 * 1024;

// The white space of the line pattern: ASCII space, tab, LF, FF and CR. Vertical
// tab is deliberately not in it, so a name may hold one.
bool isPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

struct Split {
  std::string_view name;
  std::string_view value;
};

// The line pattern ^(?:([^\s:]+):)?\s*(.*?)$ as a scanner. A name can not hold a
// colon, so the first colon ends it; a first word that does not end in a colon
// means there is no name and the whole line is the value.
Split splitLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] != ':' && !isPatternSpace(line[i])) ++i;
  Split out;
  std::size_t rest = 0;
  if (i > 0 && i < line.size() && line[i] == ':') {
    out.name = line.substr(0, i);
    rest = i + 1;
  }
  while (rest < line.size() && isPatternSpace(line[rest])) ++rest;
  out.value = line.substr(rest);
  return out;
}

// ASCII white space as the White_Space property has it: tab to CR and space.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The text helpers' trims, with a fast path for the ASCII that almost every
// line starts and ends with.
std::string_view trimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isAsciiSpace(s[i])) ++i;
  s.remove_prefix(i);
  return s.empty() || isAscii(s.front()) ? s : text::TrimLeftSpace(s);
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
  return s.empty() || isAscii(s.back()) ? s : text::TrimRightSpace(s);
}

bool startsWithSpace(std::string_view s) {
  if (s.empty()) return false;
  if (isAscii(s.front())) return isAsciiSpace(s.front());
  const text::Rune r = text::DecodeRune(s, 0);
  return r.valid && text::IsSpace(r.value);
}

// Upper-cases name into out, reusing out's storage for the common ASCII name.
void upperInto(std::string& out, std::string_view name) {
  out.assign(name);
  for (char& c : out) {
    if (!isAscii(c)) {
      out = text::Upper(name);
      return;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// The state of one Read call: the jar so far and the record being read.
class Reader {
 public:
  // With lines, also notes where each record stands, in lines.
  explicit Reader(std::string_view freetext, std::vector<RecordLines>* lines = nullptr)
      : freetext_(text::Upper(freetext)), lastField_(freetext_), lines_(lines) {}

  void Line(std::string_view raw, bool final) {
    ++lineNo_;
    if (inFreeText_) {
      freeTextLine(raw);
    } else {
      headerLine(raw, final);
    }
  }

  Jar Finish() {
    close();
    return std::move(jar_);
  }

 private:
  void close() {
    if (inFreeText_) record_.insert_or_assign(freetext_, freeText_);
    if (!record_.empty()) {
      jar_.push_back(std::move(record_));
      record_ = Record();
      if (lines_ != nullptr) {
        if (inFreeText_) {
          where_.fields.insert_or_assign(
              freetext_, RecordLines::Field{freeTextLine_ != 0 ? freeTextLine_ : freeTextStart_, freeTextName_});
        }
        lines_->push_back(std::move(where_));
      }
    }
    if (lines_ != nullptr) {
      where_ = RecordLines();
      freeTextStart_ = freeTextLine_ = 0;
      freeTextName_.clear();
    }
    inFreeText_ = false;
    freeText_.clear();
    lastField_ = freetext_;
    blankLine_ = false;
  }

  // lastField_ starts every record as the free-text name, so this also means
  // that no named line has been read in the record yet.
  bool noNamedLine() const { return lastField_ == freetext_; }

  // The current line belongs to the record; the first such line is where it starts.
  void touch() {
    if (where_.first == 0) where_.first = lineNo_;
  }
  // Free-text mode starts on the current line; text is set when the line holds
  // some, and name when it names the free-text field.
  void noteFreeText(bool text, std::string_view name) {
    if (lines_ == nullptr) return;
    touch();
    freeTextStart_ = lineNo_;
    if (text) freeTextLine_ = lineNo_;
    freeTextName_.assign(name);
  }

  void headerLine(std::string_view raw, bool final) {
    const std::string_view line = trimRight(trimLeft(raw));
    if (line.empty()) {
      // The empty piece after a final line feed is not a blank line.
      if (final) return;
      inFreeText_ = true;
      blankLine_ = noNamedLine();
      noteFreeText(false, "");
      return;
    }
    if (line.starts_with(kComment)) return;
    if (line == kSeparator) {
      close();
      return;
    }
    const Split split = splitLine(line);
    if (split.name.empty() && noNamedLine()) {
      // Free text may start a record without a blank line; it keeps its indent.
      inFreeText_ = true;
      freeText_.assign(trimRight(raw));
      noteFreeText(true, "");
      return;
    }
    if (!split.name.empty()) upperInto(lastField_, split.name);
    if (lastField_ == freetext_) {
      // A named line for the free-text field starts the free text. The field
      // can not be there yet: the record would not be in header mode.
      inFreeText_ = true;
      freeText_.assign(split.value);
      noteFreeText(true, split.name);
      return;
    }
    auto [it, inserted] = record_.try_emplace(lastField_);
    if (!inserted) it->second.push_back(' ');
    it->second.append(split.value);
    if (lines_ != nullptr) {
      touch();
      // Only a named line adds a field: a continuation follows one in its record.
      if (inserted) where_.fields.try_emplace(lastField_, RecordLines::Field{lineNo_, std::string(split.name)});
    }
  }

  void freeTextLine(std::string_view raw) {
    const std::string_view line = trimRight(raw);
    if (trimLeft(line) == kSeparator) {
      close();
      return;
    }
    if (lines_ != nullptr && freeTextLine_ == 0 && !line.empty()) freeTextLine_ = lineNo_;
    std::string& t = freeText_;
    if (blankLine_ || line.empty() || startsWithSpace(line)) t.push_back('\n');
    blankLine_ = line.empty();
    if (!t.empty() && t.back() != '\n') t.push_back(' ');
    t.append(line);
  }

  const std::string freetext_;
  Jar jar_;
  Record record_;
  std::string lastField_;
  // While the record is in free-text mode its free-text field lives in
  // freeText_, a buffer kept from record to record that grows without
  // reallocating once warm; close() stores a copy of the final size.
  bool inFreeText_ = false;
  std::string freeText_;
  bool blankLine_ = false;
  int lineNo_ = 0;  // the line being read, from 1
  // Kept only with lines_: where the record being read stands.
  std::vector<RecordLines>* lines_;
  RecordLines where_;
  int freeTextStart_ = 0;  // the line free-text mode started on
  int freeTextLine_ = 0;   // the free text's first line of text, or 0
  std::string freeTextName_;
};

// Feeds every complete line of data to rd and returns the unfinished rest.
std::string_view feedLines(Reader& rd, std::string_view data) {
  while (!data.empty()) {
    const void* lf = std::memchr(data.data(), '\n', data.size());
    if (lf == nullptr) break;
    const auto n = static_cast<std::size_t>(static_cast<const char*>(lf) - data.data());
    rd.Line(data.substr(0, n), false);
    data.remove_prefix(n + 1);
  }
  return data;
}

// Whether r ends a word of a field name: in ASCII everything but letters, digits
// and the underscore does; beyond ASCII only white space does.
bool isWordSeparator(char32_t r) {
  if (r < 0x80) {
    const bool word = (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '_';
    return !word;
  }
  if (text::IsLetter(r) || text::IsDigit(r)) return false;
  return text::IsSpace(r);
}

std::string titleCaseName(std::string_view name) {
  const std::string lower = text::Lower(name);
  std::string out;
  out.reserve(lower.size());
  bool wordStart = true;
  for (std::size_t i = 0; i < lower.size();) {
    const text::Rune r = text::DecodeRune(lower, i);
    if (!r.valid) {
      out.push_back(lower[i]);
      wordStart = false;
    } else {
      if (wordStart) {
        text::AppendRune(out, text::ToTitle(r.value));
      } else {
        out.append(lower, i, r.size);
      }
      wordStart = isWordSeparator(r.value);
    }
    i += r.size;
  }
  return out;
}

// Every character mapped to its title case: the form Write compares names with.
std::string titleMapped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const text::Rune r = text::DecodeRune(s, i);
    if (r.valid) {
      text::AppendRune(out, text::ToTitle(r.value));
    } else {
      out.push_back(s[i]);
    }
    i += r.size;
  }
  return out;
}

// Whether a line of free text would read back as the end of its record.
bool readsAsSeparator(std::string_view line) { return text::TrimSpace(line) == kSeparator; }

// The free text after its first line, each line as it stands but one that would
// end the record: the reader takes every line that trims to "%%" as a separator,
// whatever its indent, so such a line can not be stored as it is. It is kept as
// text behind a backslash.
void appendFreeTextLines(std::string& out, std::string_view text) {
  for (;;) {
    const std::size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    if (readsAsSeparator(line)) out += '\\';
    out += line;
    out += '\n';
    if (lf == std::string_view::npos) return;
    text.remove_prefix(lf + 1);
  }
}

void appendRecord(std::string& out, const Record& record, const std::string& freetext) {
  std::vector<const Record::value_type*> fields;
  fields.reserve(record.size());
  std::size_t longest = 0;
  const Record::value_type* free = nullptr;
  for (const auto& field : record) {
    if (field.first == freetext) {
      free = &field;
      continue;
    }
    fields.push_back(&field);
    longest = std::max(longest, field.first.size());
  }
  // A first line of free text that reads as a separator is stored in the header,
  // as a line named by the free-text field: the reader starts the free text with
  // its value, the one place where "%%" is text.
  const std::size_t firstEnd = free == nullptr ? 0 : free->second.find('\n');
  const bool namedFirstLine = free != nullptr && readsAsSeparator(std::string_view(free->second).substr(0, firstEnd));
  if (namedFirstLine) longest = std::max(longest, free->first.size());
  auto appendField = [&out, longest](const std::string& name, std::string_view value) {
    out.append(longest - name.size() + 1, ' ');
    out += titleCaseName(name);
    out += ": ";
    out += value;
    out += '\n';
  };
  // Sorted so that the same record always reads the same on disk.
  std::sort(fields.begin(), fields.end(), [](auto a, auto b) { return a->first < b->first; });
  for (const auto* field : fields) appendField(field->first, field->second);
  if (namedFirstLine) {
    const std::string_view text = free->second;
    appendField(free->first, text.substr(0, firstEnd));
    if (firstEnd != std::string_view::npos) appendFreeTextLines(out, text.substr(firstEnd + 1));
  } else if (free != nullptr) {
    out += '\n';
    // The reader starts an indented first line on a new line of its own (and
    // text alone in its record after the blank line): that line feed is the
    // reader's to add, and writing it as an empty line would add a second one
    // at every rewrite.
    std::string_view text = free->second;
    if (text.starts_with('\n')) text.remove_prefix(1);
    appendFreeTextLines(out, text);
  }
  out += kSeparator;
  out += '\n';
}

// Copies into buf what sb holds or says it can give without waiting, and only
// when it has nothing, refills it first: a refill that fails then loses none
// of the bytes handed out before it, while a file buffer still serves large
// requests with one large read. Returns 0 at the end of the input; a stream
// buffer reports a read error by throwing, and failed is then set.
std::size_t nextBytes(std::streambuf& sb, std::string& buf, bool& failed) {
  using Traits = std::istream::traits_type;
  try {
    std::streamsize held = sb.in_avail();
    if (held <= 0) {
      if (Traits::eq_int_type(sb.sgetc(), Traits::eof())) return 0;
      held = std::max<std::streamsize>(sb.in_avail(), 1);
    }
    const std::streamsize want = std::min(held, static_cast<std::streamsize>(buf.size()));
    return static_cast<std::size_t>(std::max<std::streamsize>(sb.sgetn(buf.data(), want), 0));
  } catch (...) {
    failed = true;
    return 0;
  }
}

}  // namespace

Jar Read(std::string_view data, std::string_view freetext) {
  Reader rd(freetext);
  rd.Line(feedLines(rd, data), true);
  return rd.Finish();
}

LinedJar ReadLines(std::string_view data, std::string_view freetext) {
  LinedJar out;
  Reader rd(freetext, &out.lines);
  rd.Line(feedLines(rd, data), true);
  out.jar = rd.Finish();
  return out;
}

Jar Read(std::istream& in, std::string_view freetext) {
  Reader rd(freetext);
  std::string buffer(kChunk, '\0');
  // A line that crosses the end of a read waits here for the rest of it.
  std::string carry;
  bool failed = false;
  std::streambuf* sb = in.rdbuf();
  while (sb != nullptr && in.good()) {
    const std::size_t n = nextBytes(*sb, buffer, failed);
    if (n == 0) break;
    std::string_view chunk(buffer.data(), n);
    if (!carry.empty()) {
      const void* lf = std::memchr(chunk.data(), '\n', chunk.size());
      if (lf == nullptr) {
        carry.append(chunk);
        continue;
      }
      const auto k = static_cast<std::size_t>(static_cast<const char*>(lf) - chunk.data());
      carry.append(chunk.substr(0, k));
      rd.Line(carry, false);
      carry.clear();
      chunk.remove_prefix(k + 1);
    }
    carry.append(feedLines(rd, chunk));
  }
  try {
    in.setstate(failed ? std::ios::badbit : std::ios::eofbit);
  } catch (const std::ios_base::failure&) {
    // The caller asked the stream to throw; Read reports nothing all the same.
  }
  rd.Line(carry, true);
  return rd.Finish();
}

std::string WriteString(const Jar& jar, std::string_view freetext) {
  const std::string key = titleMapped(freetext);
  std::string out;
  for (const Record& record : jar) appendRecord(out, record, key);
  return out;
}

void Write(const Jar& jar, std::ostream& out, std::string_view freetext) {
  const std::string key = titleMapped(freetext);
  std::string text;
  for (const Record& record : jar) {
    text.clear();
    appendRecord(text, record, key);
    try {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    } catch (const std::ios_base::failure&) {
      return;  // write errors are not reported, even by a stream set to throw
    }
  }
}

}  // namespace recordjar
