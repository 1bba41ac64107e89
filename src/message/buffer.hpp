#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "has/descriptive.hpp"
#include "text/ansi.hpp"

// Output for players is collected per recipient and delivered in one write at the
// end of a command or front-end step. A Buffer is used by one task at a time and has
// no lock; the pools of idle buffers are per thread and never wait.
namespace message {

inline constexpr std::string_view kGood = text::ansi::kGreen;
inline constexpr std::string_view kBad = text::ansi::kRed;
inline constexpr std::string_view kInfo = text::ansi::kYellow;
inline constexpr std::string_view kReset = text::ansi::kReset;

class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // The shared null buffer: every operation on it does nothing, Len is 0. Code
  // sends to an observer buffer that may be absent without testing for it.
  static Buffer* Null();
  bool IsNull() const { return null_; }

  // One plain message made of the texts, joined with nothing between them.
  template <class... Texts>
  void Send(const Texts&... texts) {
    send({}, {std::string_view(texts)...});
  }
  template <class... Texts>
  void SendGood(const Texts&... texts) {
    send(kGood, {std::string_view(texts)...});
  }
  template <class... Texts>
  void SendBad(const Texts&... texts) {
    send(kBad, {std::string_view(texts)...});
  }
  template <class... Texts>
  void SendInfo(const Texts&... texts) {
    send(kInfo, {std::string_view(texts)...});
  }
  // Continues the last message on the same line (after one blank unless it ended
  // in a line feed).
  template <class... Texts>
  void Append(const Texts&... texts) {
    append({std::string_view(texts)...});
  }

  // The number of messages since the last delivery.
  int Len() const { return count_; }
  // Writes the collected text to each writer (the same bytes to each) and empties
  // the buffer; the flags keep their values.
  void Deliver(has::Writer& writer);
  void Deliver(std::span<has::Writer* const> writers);

  bool OmitLF() const { return omitLF_; }
  void SetOmitLF(bool on);
  bool SilentMode() const { return silentMode_; }
  void SetSilentMode(bool on);

  // The collected text, for tests and diagnostics.
  std::string_view Text() const { return buf_; }

 private:
  friend std::unique_ptr<Buffer> AcquireBuffer();
  struct NullTag {};
  explicit Buffer(NullTag) : null_(true) {}

  void send(std::string_view color, std::initializer_list<std::string_view> texts);
  void append(std::initializer_list<std::string_view> texts);
  // Puts the reset in front and the final line feed at the end; false when
  // nothing is to be written at all.
  bool prepareDelivery();
  void finishDelivery();
  void reset();

  std::string buf_;
  bool omitLF_ = false;
  bool silentMode_ = false;
  int count_ = 0;
  bool null_ = false;
};

// An empty buffer, both flags clear, from the pool when it has one.
std::unique_ptr<Buffer> AcquireBuffer();
// Hands a buffer back to the pool; dropped when the pool is full. Null is ignored.
void ReleaseBuffer(std::unique_ptr<Buffer> buffer);

// Creates the pool: 4 x (Server.MaxPlayers / 128) x processors buffers at most,
// and logs "Allocated pool for %d buffers". Each thread keeps a pool of its own
// of one processor's share, 4 x (Server.MaxPlayers / 128), and takes no lock.
// Called once at start-up, after the configuration; calling it again starts
// every thread's pool empty with the new capacity. Until it is called the
// capacity is 0.
void InitPool();
// The capacity of all threads' pools together, one thread's share of it, and
// the number of buffers in this thread's pool now.
std::size_t PoolCapacity();
std::size_t PoolShare();
std::size_t PoolSize();

}  // namespace message
