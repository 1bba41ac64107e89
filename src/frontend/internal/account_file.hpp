#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "recordjar/jar.hpp"

// The account files and the password material that goes into them. Pure apart
// from the random source and the settings they read; safe on any thread.
namespace frontend::internal {

using Digest = std::array<unsigned char, 64>;

// Fills its bytes from a random source; the default is the cryptographic one.
using RandomSource = std::function<void(std::span<unsigned char>)>;
void CryptoRandom(std::span<unsigned char> out);

// The hashed form of an account ID: the MD5 digest of the bytes as typed, in
// 32 lower-case hexadecimal digits.
std::string HashAccount(std::string_view id);

// The SHA-512 digest of salt followed by password. The joined bytes are wiped.
Digest HashPassword(std::string_view salt, std::string_view password);

// Base64 with the URL-safe alphabet and padding: 88 characters for a digest.
std::string EncodeBase64URL(std::span<const unsigned char> data);

// length printable salt bytes, none blank: each random byte is folded into
// 0x21..0x3F or 0x60..0x7E, and a byte that lands on 0x20 or 0x7F is drawn again.
std::string Salt(std::size_t length, const RandomSource& random = CryptoRandom);

// Whether a character's name is made only of the letters a to z and A to Z.
bool VerifyName(std::string_view name);

// Server.DataDir / "players" / account + extension (".zam" or ".tmp").
std::filesystem::path AccountPath(std::string_view account, std::string_view extension);

// The free-text field of account files.
inline constexpr std::string_view kFreeText = "DESCRIPTION";

// The two records of a new account file. created is the CREATED text.
recordjar::Record HeaderRecord(std::string_view account, std::string_view password, std::string_view salt,
                               std::string_view created);
// The header of a new account whose password is stored as an Argon2id hash
// (HASH) instead of the SHA-512 fields.
recordjar::Record HashedHeaderRecord(std::string_view account, std::string_view hash, std::string_view created);
recordjar::Record PlayerRecord(std::string_view name, std::string_view gender);

}  // namespace frontend::internal
