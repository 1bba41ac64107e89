#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/ssl/context.hpp>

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

}  // namespace tls
