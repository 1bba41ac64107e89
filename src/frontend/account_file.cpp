/*
 * Prepares what a new account file holds: hashed account IDs, salted password digests, the text
 * form of those bytes, and the header and player records. The two hashes share one digest helper,
 * and binary digests become text either as hexadecimal or as URL-safe base64. Salts draw on a
 * caller-supplied random source. Failures of the digest or the random source are thrown as
 * std::runtime_error, so no partial result is returned.
 */
#include "frontend/internal/account_file.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "config/server.hpp"
#include "platform/wipe.hpp"
#include "recordjar/encode/encode.hpp"

namespace frontend::internal {

namespace {

// One-shot digest into out; a failure here means the library itself is broken.
void digestInto(const EVP_MD* md, std::string_view data, std::span<unsigned char> out) {
  unsigned int len = 0;
  // The length check ties the buffer to the algorithm: out must be exactly 16 bytes for MD5 and 64
  // for SHA-512.
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1 || len != out.size()) {
    throw std::runtime_error("message digest failed");
  }
}

// Wipes a string when it goes out of scope, however the scope is left.
struct Wipe {
  std::string& s;
  ~Wipe() { platform::Wipe(s); }
};

// Clears the top bit and sets bit 5, so 0x41 becomes 0x61, 0x00 becomes 0x20 and 0xFF becomes
// 0x7F.
unsigned char foldSaltByte(unsigned char b) { return static_cast<unsigned char>((b & 0x7F) | 0x20); }

}  // namespace

void CryptoRandom(std::span<unsigned char> out) {
  if (out.empty()) return;
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    throw std::runtime_error("cryptographic random source failed");
  }
}

std::string HashAccount(std::string_view id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::array<unsigned char, 16> md{};
  digestInto(EVP_md5(), id, md);
  std::string out;
  out.reserve(32);
  for (unsigned char b : md) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

Digest HashPassword(std::string_view salt, std::string_view password) {
  std::string joined;
  const Wipe wipe{joined};
  // Reserving the full size first keeps the appends from reallocating, which would leave password
  // bytes in freed memory that the wipe never reaches.
  joined.reserve(salt.size() + password.size());
  joined.append(salt).append(password);
  Digest out{};
  digestInto(EVP_sha512(), joined, out);
  return out;
}

std::string EncodeBase64URL(std::span<const unsigned char> data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Rounds up to whole groups of three: 64 bytes give 66 / 3 * 4 = 88 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const unsigned v = (unsigned{data[i]} << 16) | (unsigned{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    // One or two bytes are left, and the missing low bits count as zero: a lone 0xFF gives "_w==".
    unsigned v = unsigned{data[i]} << 16;
    if (rest == 2) v |= unsigned{data[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Salt(std::size_t length, const RandomSource& random) {
  std::string out(length, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  random(std::span<unsigned char>(bytes, length));
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char b = foldSaltByte(bytes[i]);
    // Drawing again, rather than substituting a fixed character, keeps all 62 results equally
    // likely. A source that keeps returning 0x00 would never leave this loop.
    while (b == 0x20 || b == 0x7F) {
      random(std::span<unsigned char>(&b, 1));
      b = foldSaltByte(b);
    }
    bytes[i] = b;
  }
  return out;
}

bool VerifyName(std::string_view name) {
  if (name.empty()) return false;
  // Explicit ranges do not depend on the locale, and they reject every byte of a non-ASCII UTF-8
  // letter.
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

std::filesystem::path AccountPath(std::string_view account, std::string_view extension) {
  std::string file(account);
  file += extension;
  return std::filesystem::path(config::Server.DataDir) / "players" / file;
}

// The password is stored exactly as passed, so callers must hand over the encoded digest, not the
// typed text.
recordjar::Record HeaderRecord(std::string_view account, std::string_view password, std::string_view salt,
                               std::string_view created) {
  return {
      {"ACCOUNT", std::string(account)},
      {"PASSWORD", std::string(password)},
      {"SALT", std::string(salt)},
      {"CREATED", std::string(created)},
  };
}

recordjar::Record HashedHeaderRecord(std::string_view account, std::string_view hash, std::string_view created) {
  return {
      {"ACCOUNT", std::string(account)},
      {"HASH", std::string(hash)},
      {"CREATED", std::string(created)},
  };
}

recordjar::Record PlayerRecord(std::string_view name, std::string_view gender) {
  namespace encode = recordjar::encode;
  return {
      {"NAME", std::string(name)},
      {"ALIAS", encode::Keyword(name)},
      {"GENDER", encode::Keyword(gender)},
      {"REF", encode::Keyword("R1")},
      {"INVENTORY", encode::KeywordList({})},
      {std::string(kFreeText), "This is an adventurer, just like you!"},
  };
}

}  // namespace frontend::internal
