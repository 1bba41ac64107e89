#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// MCCP2, the compression of what the server sends to a MUD client (telnet
// option 86): one zlib stream from IAC SB 86 IAC SE to its end.
namespace telnet {

// The memory of one stream. zlib's defaults (a 32 KiB window, memory level 8)
// cost about 256 KiB a connection; game text is short lines that repeat within
// a few screens, and a 4 KiB window keeps nearly all of the gain. Deflate takes
// (1 << (kWindowBits + 2)) + (1 << (kMemLevel + 9)) bytes, 32 KiB, plus its
// state of about 6 KiB: under 40 KiB a compressed connection, 40 MB for a
// thousand. The client's inflating side needs only the window.
inline constexpr int kCompressWindowBits = 12;
inline constexpr int kCompressMemLevel = 5;

// One compressed stream, started once and ended once. Not thread-safe: the
// connection serialises every call under its output lock, in the order the
// bytes go out.
class Compressor {
  struct Stream;
  struct PrivateTag {};

 public:
  // Nothing, when zlib cannot make the stream (out of memory).
  static std::unique_ptr<Compressor> New();
  Compressor(std::unique_ptr<Stream> stream, PrivateTag);
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // data compressed and flushed, so that the client can show all of it at once;
  // nothing on a failure of zlib, after which the stream is unusable.
  std::optional<std::string> Compress(std::string_view data);
  // The end of the stream: what follows it is plain telnet again.
  std::optional<std::string> Finish();

 private:
  std::optional<std::string> run(std::string_view data, int flush);

  std::unique_ptr<Stream> stream_;
};

// The bytes that start the compressed stream: everything after them is compressed.
std::string_view CompressionStart();

}  // namespace telnet
