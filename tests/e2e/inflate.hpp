#pragma once

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "harness.hpp"

// Reading an MCCP2 stream as a MUD client does: plain bytes up to IAC SB 86 IAC
// SE, then one zlib stream inflated as it arrives, then plain bytes again after
// its end.
namespace e2e {

inline const std::string kCompressStart = "\xff\xfa\x56\xff\xf0";

class Inflater {
 public:
  Inflater() { EXPECT_EQ(inflateInit(&z_), Z_OK); }
  ~Inflater() { inflateEnd(&z_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The text of bytes from the stream; what follows its end is kept in After.
  std::string Feed(std::string_view bytes) {
    std::string out;
    if (ended_ || failed_) {
      after_.append(bytes);
      return out;
    }
    compressed_ += bytes.size();
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = static_cast<uInt>(bytes.size());
    char buf[16384];
    while (z_.avail_in > 0 || z_.avail_out == 0) {
      z_.next_out = reinterpret_cast<Bytef*>(buf);
      z_.avail_out = sizeof buf;
      const int rc = inflate(&z_, Z_SYNC_FLUSH);
      out.append(buf, sizeof buf - z_.avail_out);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        after_.append(reinterpret_cast<const char*>(z_.next_in), z_.avail_in);
        compressed_ -= z_.avail_in;
        break;
      }
      if (rc == Z_BUF_ERROR && z_.avail_in == 0) break;
      if (rc != Z_OK) {
        ADD_FAILURE() << "inflate: " << rc;
        failed_ = true;
        break;
      }
    }
    plain_ += out.size();
    return out;
  }
  bool Ended() const { return ended_; }
  const std::string& After() const { return after_; }
  std::size_t Compressed() const { return compressed_; }
  std::size_t Plain() const { return plain_; }

 private:
  z_stream z_{};
  bool ended_ = false;
  bool failed_ = false;
  std::string after_;
  std::size_t compressed_ = 0;
  std::size_t plain_ = 0;
};

// A connection that has asked for compression: everything read is taken apart
// as the client would, and the tests read the text.
class CompressedReader {
 public:
  explicit CompressedReader(Client& c) : c_(c) {}

  // Reads until the text contains needle (across the start and the end of the
  // compressed stream); returns the text up to and including it.
  std::string ReadUntil(std::string_view needle, Clock::duration timeout = kPatience) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (const auto at = text_.find(needle); at != std::string::npos) {
        std::string out = text_.substr(0, at + needle.size());
        text_.erase(0, at + needle.size());
        return out;
      }
      if (Clock::now() >= deadline || c_.PeerClosed()) {
        ADD_FAILURE() << "never came: " << ::testing::PrintToString(std::string(needle)) << " after "
                      << ::testing::PrintToString(text_);
        return std::exchange(text_, {});
      }
      take(c_.ReadSome(std::chrono::duration_cast<Clock::duration>(deadline - Clock::now())));
    }
  }
  // Everything until the peer closes.
  std::string ReadToClose(Clock::duration timeout = kPatience) {
    const auto deadline = Clock::now() + timeout;
    while (!c_.PeerClosed() && Clock::now() < deadline) {
      take(c_.ReadSome(std::chrono::duration_cast<Clock::duration>(deadline - Clock::now())));
    }
    return std::exchange(text_, {});
  }
  bool Started() const { return started_; }
  const Inflater& Stream() const { return z_; }
  // Bytes on the wire so far.
  std::size_t Wire() const { return wire_; }

 private:
  void take(const std::string& bytes) {
    wire_ += bytes.size();
    absorb(bytes);
  }
  void absorb(const std::string& bytes) {
    if (started_) {
      const bool wasEnded = z_.Ended();
      if (wasEnded) {
        text_ += bytes;
        return;
      }
      text_ += z_.Feed(bytes);
      if (z_.Ended()) text_ += z_.After();
      return;
    }
    raw_ += bytes;
    const auto at = raw_.find(kCompressStart);
    if (at == std::string::npos) {
      // Hold back only an end that may be the marker's beginning.
      std::size_t keep = std::min(raw_.size(), kCompressStart.size() - 1);
      while (keep > 0 &&
             !std::string_view(kCompressStart).starts_with(std::string_view(raw_).substr(raw_.size() - keep))) {
        --keep;
      }
      text_ += raw_.substr(0, raw_.size() - keep);
      raw_.erase(0, raw_.size() - keep);
      return;
    }
    text_ += raw_.substr(0, at + kCompressStart.size());
    started_ = true;
    const std::string rest = raw_.substr(at + kCompressStart.size());
    raw_.clear();
    if (!rest.empty()) absorb(rest);
  }

  Client& c_;
  Inflater z_;
  bool started_ = false;
  std::string raw_;   // plain bytes not yet known to hold no part of the marker
  std::string text_;  // what the client would show, not yet read
  std::size_t wire_ = 0;
};

}  // namespace e2e
