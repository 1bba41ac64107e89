/*
 * Checks compression of telnet output at two levels: the Compressor's zlib stream, read back by a
 * real inflater, and the option negotiation in Protocol that tells the caller when to start and
 * end it. All pieces from one Compressor form a single stream, so a Reader must see them in order
 * and from the first byte on.
 */
#include "telnet/mccp.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>

#include "telnet/protocol.hpp"

namespace telnet {
namespace {

// A client's side of the stream, as zlib inflates it.
class Reader {
 public:
  // inflateInit reads the allocator and input fields, so z_ has to be zeroed first, which its
  // initializer does.
  Reader() { EXPECT_EQ(inflateInit(&z_), Z_OK); }
  ~Reader() { inflateEnd(&z_); }
  std::string Read(const std::string& bytes) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char buf[4096];
    do {
      z_.next_out = reinterpret_cast<Bytef*>(buf);
      z_.avail_out = sizeof buf;
      const int rc = inflate(&z_, Z_SYNC_FLUSH);
      // Output is taken before rc is looked at, because the call that reports the end of the
      // stream, or an error, may have produced bytes too.
      out.append(buf, sizeof buf - z_.avail_out);
      if (rc == Z_STREAM_END) ended = true;
      if (rc != Z_OK) break;
    } while (z_.avail_in > 0 || z_.avail_out == 0);
    return out;
  }
  bool ended = false;

 private:
  z_stream z_{};
};

// Each piece reads whole on arrival: a client shows it without waiting for more.
TEST(Compressor, EveryPieceInflatesAtOnceAndTheEndIsClean) {
  auto c = Compressor::New();
  ASSERT_NE(c, nullptr);
  Reader r;
  // The pieces cover coloured text, bytes 255 and 0, an empty piece, and one far larger than the
  // read buffer. The NUL is built as a std::string, since a plain literal would end there.
  const std::string pieces[] = {"\033[36mThe great hall\033[0m\r\nA long hall with a high roof.\r\n",
                                std::string(1, '\xff') + std::string(1, '\0') + "binary too", "",
                                std::string(200000, 'x')};
  for (const auto& piece : pieces) {
    const auto wire = c->Compress(piece);
    ASSERT_TRUE(wire);
    EXPECT_EQ(r.Read(*wire), piece);
  }
  const auto end = c->Finish();
  ASSERT_TRUE(end);
  // Finish adds no text, only the end marker that sets ended.
  EXPECT_EQ(r.Read(*end), "");
  EXPECT_TRUE(r.ended);
}

TEST(Compressor, RepeatedGameTextShrinks) {
  auto c = Compressor::New();
  ASSERT_NE(c, nullptr);
  std::size_t plain = 0;
  std::size_t wire = 0;
  for (int i = 0; i < 100; ++i) {
    const std::string line = "\033[33mYou see Ann pick up a copper coin.\033[0m\r\n\033[35m>";
    plain += line.size();
    // Each line is compressed as its own piece, so the gain must come from what the stream
    // remembers of earlier lines. At 51 bytes a line, 100 lines are 5100 bytes and the wire total
    // must stay below 1700.
    wire += c->Compress(line)->size();
  }
  EXPECT_LT(wire * 3, plain);
}

TEST(TelnetCompression, OfferedOnlyWhenAllowedAndStartedAndEndedByTheClient) {
  // The second constructor argument, left out here, is what allows compression. The bytes sought
  // are IAC WILL and option 86.
  Protocol off(true);
  off.Offer();
  EXPECT_EQ(off.TakeOutput().find("\xff\xfb\x56"), std::string::npos);

  Protocol t(true, true);
  t.Offer();
  EXPECT_NE(t.TakeOutput().find("\xff\xfb\x56"), std::string::npos);
  std::string doIt = "\xff\xfd\x56";
  t.Feed(doIt);
  // The mask leaves out other events, and shows that exactly one of the two was raised.
  EXPECT_EQ(t.TakeEvents() & (Protocol::kCompressStart | Protocol::kCompressEnd), Protocol::kCompressStart);
  EXPECT_EQ(t.TakeOutput(), "");  // the answer to our WILL needs none
  std::string dont = "\xff\xfe\x56";
  t.Feed(dont);
  EXPECT_EQ(t.TakeEvents() & (Protocol::kCompressStart | Protocol::kCompressEnd), Protocol::kCompressEnd);
  EXPECT_EQ(t.TakeOutput(), "\xff\xfc\x56");
  // Asked for and refused in one read: it never starts.
  std::string both = "\xff\xfd\x56\xff\xfe\x56";
  t.Feed(both);
  EXPECT_EQ(t.TakeEvents() & (Protocol::kCompressStart | Protocol::kCompressEnd), Protocol::kCompressEnd);
}

}  // namespace
}  // namespace telnet
