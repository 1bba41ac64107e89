#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ssl/context.hpp>

#include "locks/mutex.hpp"
#include "net/asio.hpp"

// Server-side TLS: the one place that decides protocol versions and ciphers.
namespace tls {

// A server context for the PEM certificate chain and private key: TLS 1.2 and
// later only, no compression, no renegotiation, the server's cipher order.
// Either path may be relative to the data directory. When a file is missing,
// unreadable or the two do not belong together, logs one line naming the file,
// the reason and listener (the listener that stays off) and returns null.
// Start-up only.
std::shared_ptr<asio::ssl::context> NewServerContext(const std::string& certificate, const std::string& key,
                                                     std::string_view listener);

// A listener's server context that a reload renews while the listener runs:
// each new connection takes the current one for its handshake, and the
// connections made with an earlier one go on with it (OpenSSL keeps a context
// while a connection uses it). Thread-safe.
class Renewable {
 public:
  // From the files, as NewServerContext makes it; null when they cannot be used
  // (logged as there).
  static std::shared_ptr<Renewable> FromFiles(const std::string& certificate, const std::string& key,
                                              std::string listener);
  // A context that no files stand behind: Renew keeps it.
  explicit Renewable(std::shared_ptr<asio::ssl::context> context);

  std::shared_ptr<asio::ssl::context> Current() const;

  // Reads the files again. When they changed and can be used, new handshakes
  // use them (logged); when they cannot, the current context stays (logged).
  // Returns what happened, in a line for the operator.
  std::string Renew();

 private:
  struct Key {
    explicit Key() = default;
  };

 public:
  // For FromFiles only, whose Key no one else can name.
  Renewable(Key, std::string certificate, std::string key, std::string listener,
            std::shared_ptr<asio::ssl::context> first, std::string bytes);

 private:
  const std::string certificate_, key_, listener_;  // empty paths: nothing to renew from
  locks::Mutex renewing_;                           // one Renew at a time
  std::string bytes_ GUARDED_BY(renewing_);         // of both files when last used
  mutable locks::Mutex mu_;
  std::shared_ptr<asio::ssl::context> current_ GUARDED_BY(mu_);  // never null
};

// The renewable context of a listener that has started, for a reload to renew
// from any thread.
class Started {
 public:
  void Set(std::shared_ptr<Renewable> renewable);
  // Renew's line, or nothing when no listener with a context has started.
  std::optional<std::string> Renew();

 private:
  locks::Mutex mu_;
  std::shared_ptr<Renewable> renewable_ GUARDED_BY(mu_);
};

}  // namespace tls
