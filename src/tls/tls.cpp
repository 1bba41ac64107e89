/*
 * Builds TLS server contexts from certificate and key files and replaces them while a listener
 * runs. makeContext does the loading and returns either a context or the reason there is none; its
 * callers log that reason with what it means for the listener. Renewable keeps the current context
 * along with the bytes of the files behind it, so that Renew can tell whether anything changed.
 * Started holds the Renewable of a running listener and passes a reload on to it.
 */
#include "tls/tls.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "config/server.hpp"
#include "logging/log.hpp"

namespace tls {
namespace {

namespace fs = std::filesystem;

// TLS 1.2 suites with forward secrecy and authenticated encryption only; TLS 1.3
// has its own list, all of which is good.
constexpr const char* kCiphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// Normalizes by text alone, without looking at the disk: with the data directory "data",
// "tls/../cert.pem" becomes "data/cert.pem". An absolute path is returned without this step.
std::string resolve(const std::string& path) {
  const fs::path p(path);
  return p.is_absolute() ? p.string() : (fs::path(config::Server.DataDir) / p).lexically_normal().string();
}

// OpenSSL's reason for the last failure, and the queue emptied for the next.
std::string opensslReason() {
  // The reason is looked up by code, so emptying the queue first does not lose it. OpenSSL may
  // have no text for a code, hence the fallback.
  const unsigned long e = ERR_peek_last_error();
  ERR_clear_error();
  const char* reason = e != 0 ? ERR_reason_error_string(e) : nullptr;
  return reason != nullptr ? reason : "unknown error";
}

// Why a file cannot be read, or nothing when it can: checked before OpenSSL is
// asked, whose reasons for a missing file are hard to read.
std::optional<std::string> unreadable(const std::string& path) {
  std::error_code ec;
  // Tested before opening, because on Linux a directory can be opened for reading and fails only
  // at the first read.
  if (fs::is_directory(path, ec)) return std::string(std::strerror(EISDIR));
  std::ifstream in(path);
  // A stream does not promise to set errno when it fails to open, so a general reason stands in
  // for zero.
  if (!in.is_open()) return std::string(std::strerror(errno != 0 ? errno : EACCES));
  return std::nullopt;
}

// A context for the pair, or why there is none (a sentence without its end).
struct Made {
  std::shared_ptr<asio::ssl::context> context;
  std::string error;
};

// The steps depend on their order: the certificate is loaded before the key, so that OpenSSL can
// compare the two as the key comes in. Each failure returns at once, and the half-built context is
// freed with ctx.
Made makeContext(const std::string& certPath, const std::string& keyPath) {
  for (const auto& [what, path] : {std::pair{"certificate", certPath}, std::pair{"key", keyPath}}) {
    if (const auto why = unreadable(path))
      return {nullptr, logging::Sprintf("TLS %s %s cannot be read: %s", what, path, *why)};
  }

  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  SSL_CTX* native = ctx->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE |
                                  SSL_OP_SINGLE_DH_USE | SSL_OP_SINGLE_ECDH_USE);
  if (SSL_CTX_set_cipher_list(native, kCiphers) != 1) {
    return {nullptr, logging::Sprintf("TLS cipher list refused: %s", opensslReason())};
  }
  if (SSL_CTX_use_certificate_chain_file(native, certPath.c_str()) != 1) {
    return {nullptr, logging::Sprintf("TLS certificate %s cannot be used: %s", certPath, opensslReason())};
  }
  if (SSL_CTX_use_PrivateKey_file(native, keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
    // A mismatch is not reported here but left to the check below, whose message names both files.
    // Any other failure concerns the key file alone.
    if (ERR_GET_REASON(ERR_peek_last_error()) != X509_R_KEY_VALUES_MISMATCH) {
      return {nullptr, logging::Sprintf("TLS key %s cannot be used: %s", keyPath, opensslReason())};
    }
  }
  if (SSL_CTX_check_private_key(native) != 1) {
    return {nullptr,
            logging::Sprintf("TLS key %s does not belong to certificate %s: %s", keyPath, certPath, opensslReason())};
  }
  return {std::move(ctx), {}};
}

// Both files' bytes, to tell whether they changed; empty when either cannot
// be read (makeContext says why).
std::string bytesOf(const std::string& certPath, const std::string& keyPath) {
  // Each file is followed by a zero byte, so the result for two readable files is never empty,
  // even if both files are, and cannot be confused with a failed read.
  std::string out;
  for (const auto* path : {&certPath, &keyPath}) {
    std::ifstream in(*path, std::ios::binary);
    if (!in) return {};
    out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    out.push_back('\0');
  }
  return out;
}

}  // namespace

std::shared_ptr<asio::ssl::context> NewServerContext(const std::string& certificate, const std::string& key,
                                                     std::string_view listener) {
  Made made = makeContext(resolve(certificate), resolve(key));
  if (!made.context) logging::Printf("%s; the %s stays off", made.error, listener);
  // The context is a member of made, not a local of its own, so without the move it would be
  // copied.
  return std::move(made.context);
}

std::shared_ptr<Renewable> Renewable::FromFiles(const std::string& certificate, const std::string& key,
                                                std::string listener) {
  const std::string certPath = resolve(certificate);
  const std::string keyPath = resolve(key);
  // Read before the context is made. If the files are replaced in between, the stored bytes are
  // the older ones, and the next Renew sees a difference and loads the files again; the other
  // order could hide the change.
  std::string bytes = bytesOf(certPath, keyPath);
  Made made = makeContext(certPath, keyPath);
  if (!made.context) {
    logging::Printf("%s; the %s stays off", made.error, listener);
    return nullptr;
  }
  return std::make_shared<Renewable>(Key{}, certPath, keyPath, std::move(listener), std::move(made.context),
                                     std::move(bytes));
}

Renewable::Renewable(std::shared_ptr<asio::ssl::context> context) : current_(std::move(context)) {}

Renewable::Renewable(Key, std::string certificate, std::string key, std::string listener,
                     std::shared_ptr<asio::ssl::context> first, std::string bytes)
    : certificate_(std::move(certificate)),
      key_(std::move(key)),
      listener_(std::move(listener)),
      bytes_(std::move(bytes)),
      current_(std::move(first)) {}

// Returns a shared owner, so a caller's context stays alive after Renew has put another in its
// place.
std::shared_ptr<asio::ssl::context> Renewable::Current() const {
  locks::MutexLock lock(mu_);
  return current_;
}

// renewing_ is held throughout, but mu_ only for the swap, so Current does not wait while files
// are read and parsed. The order is renewing_ before mu_.
std::string Renewable::Renew() {
  const locks::MutexLock one(renewing_);
  if (certificate_.empty()) return "The " + listener_ + " has no certificate files to read again.";
  std::string bytes = bytesOf(certificate_, key_);
  // Empty bytes mean that a file could not be read. They must not pass for unchanged, even if
  // bytes_ is empty too; makeContext then finds the reason.
  if (!bytes.empty() && bytes == bytes_) return "The " + listener_ + "'s TLS certificate and key are unchanged.";
  Made made = makeContext(certificate_, key_);
  // Also reached when only one of the two files has been replaced so far and they do not match.
  // bytes_ keeps its old value, so a later Renew tries again.
  if (!made.context) {
    logging::Printf("%s; the %s keeps the certificate it has", made.error, listener_);
    return made.error + "; the " + listener_ + " keeps the certificate it has.";
  }
  {
    locks::MutexLock lock(mu_);
    current_ = std::move(made.context);
  }
  // Updated only after the new context is in place, so bytes_ goes with the context in use and not
  // with a failed attempt.
  bytes_ = std::move(bytes);
  logging::Printf("TLS certificate %s and key %s read again: new connections of the %s use them", certificate_, key_,
                  listener_);
  return "The " + listener_ + " uses the new TLS certificate for new connections.";
}

void Started::Set(std::shared_ptr<Renewable> renewable) {
  locks::MutexLock lock(mu_);
  renewable_ = std::move(renewable);
}

// The copy of the pointer keeps the Renewable alive during the renewal, even if Set replaces it
// meanwhile.
std::optional<std::string> Started::Renew() {
  std::shared_ptr<Renewable> renewable;
  {
    locks::MutexLock lock(mu_);
    renewable = renewable_;
  }
  // Outside the lock: renewing reads files.
  if (!renewable) return std::nullopt;
  return renewable->Renew();
}

}  // namespace tls
