#include "tls/tls.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "config/server.hpp"
#include "log/log.hpp"

namespace tls {
namespace {

namespace fs = std::filesystem;

// TLS 1.2 suites with forward secrecy and authenticated encryption only; TLS 1.3
// has its own list, all of which is good.
constexpr const char* kCiphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

std::string resolve(const std::string& path) {
  const fs::path p(path);
  return p.is_absolute() ? p.string() : (fs::path(config::Server.DataDir) / p).lexically_normal().string();
}

// OpenSSL's reason for the last failure, and the queue emptied for the next.
std::string opensslReason() {
  const unsigned long e = ERR_peek_last_error();
  ERR_clear_error();
  const char* reason = e != 0 ? ERR_reason_error_string(e) : nullptr;
  return reason != nullptr ? reason : "unknown error";
}

// Why a file cannot be read, or nothing when it can: checked before OpenSSL is
// asked, whose reasons for a missing file are hard to read.
std::optional<std::string> unreadable(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return std::string(std::strerror(EISDIR));
  std::ifstream in(path);
  if (!in.is_open()) return std::string(std::strerror(errno != 0 ? errno : EACCES));
  return std::nullopt;
}

}  // namespace

std::shared_ptr<asio::ssl::context> NewServerContext(const std::string& certificate, const std::string& key,
                                                     std::string_view listener) {
  const std::string certPath = resolve(certificate);
  const std::string keyPath = resolve(key);
  for (const auto& [what, path] : {std::pair{"certificate", certPath}, std::pair{"key", keyPath}}) {
    if (const auto why = unreadable(path)) {
      logging::Printf("TLS %s %s cannot be read: %s; the %s stays off", what, path, *why, listener);
      return nullptr;
    }
  }

  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  SSL_CTX* native = ctx->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE |
                                  SSL_OP_SINGLE_DH_USE | SSL_OP_SINGLE_ECDH_USE);
  if (SSL_CTX_set_cipher_list(native, kCiphers) != 1) {
    logging::Printf("TLS cipher list refused: %s; the %s stays off", opensslReason(), listener);
    return nullptr;
  }
  if (SSL_CTX_use_certificate_chain_file(native, certPath.c_str()) != 1) {
    logging::Printf("TLS certificate %s cannot be used: %s; the %s stays off", certPath, opensslReason(), listener);
    return nullptr;
  }
  if (SSL_CTX_use_PrivateKey_file(native, keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (ERR_GET_REASON(ERR_peek_last_error()) != X509_R_KEY_VALUES_MISMATCH) {
      logging::Printf("TLS key %s cannot be used: %s; the %s stays off", keyPath, opensslReason(), listener);
      return nullptr;
    }
  }
  if (SSL_CTX_check_private_key(native) != 1) {
    logging::Printf("TLS key %s does not belong to certificate %s: %s; the %s stays off", keyPath, certPath,
                    opensslReason(), listener);
    return nullptr;
  }
  return ctx;
}

}  // namespace tls
