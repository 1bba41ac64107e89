/*
 * Pins down the helpers an account file is built from: salt text, account and password hashes, the
 * Base64 form of a hash, the name rule and the file path. Expected values are fixed, so a change
 * that would make existing files unreadable fails here. Salt is tested twice, with scripted bytes
 * to prove each step and with its default random source for the range of its output.
 */
#include "frontend/internal/account_file.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "config/server.hpp"
#include "support/config.hpp"

namespace frontend::internal {
namespace {

// Hands out the given bytes in order and records the size of every request.
struct ScriptedRandom {
  std::deque<unsigned char> bytes;
  std::vector<std::size_t> requests;
  // The returned callable keeps a pointer to this object, so the object must outlive it.
  RandomSource Source() {
    return [this](std::span<unsigned char> out) {
      requests.push_back(out.size());
      for (auto& b : out) {
        if (bytes.empty()) {
          ADD_FAILURE() << "the random source was drawn once too often";
          // An accepted character, so that a salt loop redrawing refused bytes ends after the
          // failure instead of spinning.
          b = 'x';
          continue;
        }
        b = bytes.front();
        bytes.pop_front();
      }
    };
  }
};

TEST(Salt, FoldsEachByteAndRedrawsBlankAndDelete) {
  struct Case {
    std::vector<unsigned char> draws;  // one fill of `length` bytes, then single redraws
    std::size_t length;
    std::string want;
    std::vector<std::size_t> requests;
  };
  // A byte loses its top bit and gets 0x20 set: 0x41 becomes 0x61, 'a'. 0x00 gives 0x20 (blank)
  // and 0x5F gives 0x7F (DEL), so both are redrawn one byte at a time.
  const Case cases[] = {
      {{0x01, 0x1F, 0x40, 0x5E}, 4, "!?`~", {4}},
      {{0xC1, 0xBF, 0xE0, 0x9A}, 4, "a?`:", {4}},                 // the top bit is dropped
      {{0x00, 0x7F, 0x41, 0x42}, 2, "ab", {2, 1, 1}},             // blank and DEL are drawn again, in order
      {{0x80, 0xFF, 0x20, 0x5F, 0x21}, 1, "!", {1, 1, 1, 1, 1}},  // redraws that fail are drawn again
      {{}, 0, "", {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    ScriptedRandom r{{c.draws.begin(), c.draws.end()}, {}};
    EXPECT_EQ(Salt(c.length, r.Source()), c.want);
    EXPECT_EQ(r.requests, c.requests);
    // Bytes left over would mean a refused character was kept.
    EXPECT_TRUE(r.bytes.empty());
  }
}

TEST(Salt, CryptographicSaltIsPrintableWithoutBlanks) {
  for (int round = 0; round < 50; ++round) {
    const std::string s = Salt(32);
    ASSERT_EQ(s.size(), 32u);
    for (unsigned char c : s) {
      // Setting 0x20 rules out 0x40 to 0x5F, hence two ranges and no capital letters.
      EXPECT_TRUE((c >= 0x21 && c <= 0x3F) || (c >= 0x60 && c <= 0x7E)) << int(c);
    }
  }
}

TEST(HashAccount, LowerCaseHexOfMD5AsTyped) {
  EXPECT_EQ(HashAccount("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(HashAccount(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_NE(HashAccount("Account"), HashAccount("account"));
}

TEST(HashPassword, IsSHA512OfSaltThenPassword) {
  // SHA-512("abc"), split between salt and password in different places.
  const std::string want = "3a81oZNherrMQXNJriBBMRLm-k6JqX6iCp7u5ktV05ohkpkqJ0_BqDa6PCOj_uu9RU1EI2Q86A4qmslPpUyknw==";
  EXPECT_EQ(EncodeBase64URL(HashPassword("a", "bc")), want);
  EXPECT_EQ(EncodeBase64URL(HashPassword("", "abc")), want);
  EXPECT_EQ(EncodeBase64URL(HashPassword("ab", "c")), want);
  // 64 hash bytes are 21 groups of three plus one byte: 84 + 4 characters, the last two being
  // padding.
  EXPECT_EQ(want.size(), 88u);
}

TEST(EncodeBase64URL, RFC4648VectorsAndTheURLAlphabet) {
  struct Case {
    std::string in, want;
  };
  // 0xFB 0xFF splits into the six-bit values 62, 63 and 60, giving '-', '_' and '8'.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "-_8="},
      {"\xff\xff\xff", "____"},
      {"\xf8", "-A=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EncodeBase64URL({reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size()}), c.want);
  }
}

TEST(VerifyName, OnlyASCIILetters) {
  struct Case {
    std::string_view name;
    bool want;
  };
  // '@', '[', '`' and '{' sit right beside the letter ranges in ASCII and catch an off-by-one
  // bound.
  const Case cases[] = {
      {"Bob", true},   {"bOb", true},   {"ZaphodBeeblebrox", true}, {"", false},   {"Bob1", false},
      {"Bo b", false}, {"Bob-", false}, {"\xc3\x89lan", false},     {"[]", false}, {"`{@", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VerifyName(c.name), c.want);
  }
}

TEST(AccountPath, UnderThePlayersFolderOfTheDataDirectory) {
  const support::ScopedConfig restore;
  config::Server.DataDir = "/srv/hearth";
  EXPECT_EQ(AccountPath("abc", ".zam"), "/srv/hearth/players/abc.zam");
  EXPECT_EQ(AccountPath("abc", ".tmp"), "/srv/hearth/players/abc.tmp");
}

}  // namespace
}  // namespace frontend::internal
