#include "text/fold.hpp"

#include <cstddef>

#include "text/unicode.hpp"

namespace text {

namespace {

constexpr char32_t kEsc = 27;
constexpr std::string_view kCrlf = "\r\n";

// Turns every visible-space marker of s into a plain space, in place. A marker
// is three bytes and its replacement one ASCII byte, so no new marker can form.
void replaceMarkers(std::string& s) {
  std::size_t to = s.find(kVisibleSpace);
  if (to == std::string::npos) return;
  std::size_t from = to;
  while (from < s.size()) {
    if (s.compare(from, kVisibleSpace.size(), kVisibleSpace) == 0) {
      s[to++] = ' ';
      from += kVisibleSpace.size();
    } else {
      s[to++] = s[from++];
    }
  }
  s.resize(to);
}

// Text that fits: no wrapping, only the line ends and trailing blanks change.
std::string foldShort(std::string_view in) {
  while (!in.empty()) {
    const Rune r = DecodeLastRune(in);
    if (!r.valid || r.value == '\n' || !IsSpace(r.value)) break;
    in.remove_suffix(r.size);
  }
  std::string out;
  out.reserve(in.size() + 25);
  for (std::size_t i = 0; i < in.size();) {
    if (in[i] == '\n') {
      out.append(kCrlf);
      ++i;
    } else if (in.compare(i, kVisibleSpace.size(), kVisibleSpace) == 0) {
      out.push_back(' ');
      i += kVisibleSpace.size();
    } else {
      out.push_back(in[i++]);
    }
  }
  return out;
}

// One pass of the word wrapper. Lengths count columns: escape sequences and
// combining marks are collected into words without being counted.
class Folder {
 public:
  Folder(std::size_t inSize, int width) : width_(static_cast<std::size_t>(width)) {
    word_.reserve(32);
    line_.reserve(width_ + 32);
    out_.reserve(inSize + 25);
  }

  // valid: whether r is a character of the text or a byte that is not UTF-8.
  void Step(char32_t r, std::string_view bytes, bool valid = true) {
    if (r == kEsc) control_ = 0;
    // A byte that is not UTF-8 ends a sequence and takes its column like any
    // other: as a part of a sequence it took none, and a leading line feed,
    // which goes out ahead of zero-width bytes, could bring it next to what
    // follows the feed, where a stray lead byte and two stray continuation
    // bytes would read as a visible-space marker.
    if (control_ >= 0 && !valid) control_ = -1;
    if (control_ >= 0) {
      if (r != '\n') {
        appendWord(bytes);
        ++control_;
        if (control_ > 2 && r >= 64 && r <= 126) control_ = -1;
        return;
      }
      // A line feed inside an escape sequence would otherwise be copied into
      // the word as a bare "\n", and the appended final one would never flush
      // the last line. A sequence cannot span lines, so the feed ends it.
      control_ = -1;
    }
    if (r > 126 && IsMark(r)) {
      appendWord(bytes);
      return;
    }
    if ((r != ' ' && r != '\n') || (r == ' ' && blank_)) {
      appendWord(bytes);
      ++wordLen_;
      blank_ = blank_ && r == ' ';
      return;
    }
    endWord(r == '\n');
  }

  // Step for a run of ASCII bytes that are neither blanks, line feeds nor ESC:
  // each one is a column of the current word.
  void Run(std::string_view bytes) {
    word_.append(bytes);
    wordLen_ += bytes.size();
    blank_ = false;
  }

  bool InEscape() const { return control_ >= 0; }

  std::string Finish() {
    Step('\n', "\n");
    // Only a text without a single visible column can leave bytes here (a
    // leading line feed ends a line without flushing it); keep them.
    out_.append(line_);
    replaceMarkers(out_);
    return std::move(out_);
  }

 private:
  void appendWord(std::string_view bytes) {
    if (bytes.size() == 1) {
      word_.push_back(bytes[0]);
    } else {
      word_.append(bytes);
    }
  }

  void endWord(bool lineFeed) {
    if (lineLen_ + wordLen_ + 1 > width_) {
      if (pageLen_ != 0 && lineLen_ != 0) newLine();
      flushLine();
    }
    if (wordLen_ != 0 && lineLen_ != 0) {
      line_.push_back(' ');
      ++lineLen_;
    }
    line_.append(word_);
    word_.clear();
    lineLen_ += wordLen_;
    wordLen_ = 0;
    if (!lineFeed) return;
    if (pageLen_ != 0 || lineLen_ != 0) {
      if (blank_ || (pageLen_ != 0 && lineLen_ != 0)) newLine();
      flushLine();
      blank_ = true;
    } else {
      // Leading empty lines: the feed is written but not counted, so the first
      // line of text that follows still gets no line end in front of it.
      out_.append(kCrlf);
    }
  }

  void newLine() {
    out_.append(kCrlf);
    ++pageLen_;
  }

  void flushLine() {
    out_.append(line_);
    line_.clear();
    pageLen_ += lineLen_;
    lineLen_ = 0;
  }

  const std::size_t width_;
  std::string word_;  // the word being collected
  std::string line_;  // the line being built
  std::string out_;
  std::size_t wordLen_ = 0;  // columns in word_
  std::size_t lineLen_ = 0;  // columns in line_
  std::size_t pageLen_ = 0;  // columns written to out_, each line end counting one
  int control_ = -1;         // position inside an escape sequence, -1 outside
  bool blank_ = true;        // only spaces since the start or the last line feed
};

}  // namespace

std::string Fold(std::string_view in, int width) {
  if (width < 1 || in.size() <= static_cast<std::size_t>(width)) return foldShort(in);
  Folder f(in.size(), width);
  const auto plain = [](unsigned char c) { return c < 0x80 && c != ' ' && c != '\n' && c != kEsc; };
  for (std::size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (plain(c) && !f.InEscape()) {
      std::size_t end = i + 1;
      while (end < in.size() && plain(static_cast<unsigned char>(in[end]))) ++end;
      f.Run(in.substr(i, end - i));
      i = end;
      continue;
    }
    if (c < 0x80) {
      f.Step(c, in.substr(i, 1));
      ++i;
      continue;
    }
    // An invalid byte is a character of its own whose byte is copied as it is.
    const Rune r = DecodeRune(in, i);
    f.Step(r.value, in.substr(i, r.size), r.valid);
    i += r.size;
  }
  return f.Finish();
}

}  // namespace text
