#include "telnet/mccp.hpp"

#include <zlib.h>

#include <array>

namespace telnet {

struct Compressor::Stream {
  z_stream z{};
  ~Stream() { deflateEnd(&z); }
};

std::unique_ptr<Compressor> Compressor::New() {
  auto stream = std::make_unique<Stream>();
  // A zlib header, as inflateInit on the client's side expects.
  if (deflateInit2(&stream->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kCompressWindowBits, kCompressMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return nullptr;
  }
  return std::make_unique<Compressor>(std::move(stream), PrivateTag{});
}

Compressor::Compressor(std::unique_ptr<Stream> stream, PrivateTag) : stream_(std::move(stream)) {}

Compressor::~Compressor() = default;

std::optional<std::string> Compressor::Compress(std::string_view data) { return run(data, Z_SYNC_FLUSH); }

std::optional<std::string> Compressor::Finish() { return run({}, Z_FINISH); }

std::optional<std::string> Compressor::run(std::string_view data, int flush) {
  z_stream& z = stream_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  // Text shrinks; a bound for the worst case plus the flush marker is enough in
  // one pass, and the loop covers anything zlib holds back.
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  std::size_t used = 0;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = static_cast<uInt>(out.size() - used);
    const int rc = deflate(&z, flush);
    used = out.size() - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
    // Done once all input is taken and zlib had room to spare for its flush.
    if (z.avail_in == 0 && z.avail_out > 0 && flush != Z_FINISH) break;
    if (z.avail_out == 0) out.resize(out.size() * 2);
  }
  out.resize(used);
  return out;
}

std::string_view CompressionStart() {
  static constexpr std::array<char, 5> kStart{'\xff', '\xfa', 86, '\xff', '\xf0'};
  return {kStart.data(), kStart.size()};
}

}  // namespace telnet
