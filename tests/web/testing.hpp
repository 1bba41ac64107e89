#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "net/asio.hpp"

// Clients and fixtures for testing the web listener over real sockets: raw HTTP
// over TCP or TLS, self-signed certificates, ports kept free for a server.
namespace webtest {

using namespace std::chrono_literals;

// A port on 127.0.0.1 that stays reserved while this lives: the socket is bound
// but not listening, with SO_REUSEADDR, so a server that also asks for reuse can
// bind and listen on it while nothing else is handed the port.
class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// cert.pem and key.pem (EC P-256, for localhost and 127.0.0.1) made in dir with
// the openssl command. False when the command failed.
bool MakeSelfSignedCertificate(const std::filesystem::path& dir, std::string_view name = "");

// An answer as it came off the wire.
struct Response {
  int status = 0;                             // 0: nothing that looks like HTTP arrived
  std::map<std::string, std::string> fields;  // names in lower case
  std::string body;
  std::string raw;
};

// Sends request (raw bytes) to 127.0.0.1:port, reads until the server closes or
// a whole answer has arrived (by Content-Length), and parses the first answer.
// With tls, speaks TLS first, trusting any certificate. timeout bounds a hang.
Response Exchange(std::uint16_t port, std::string_view request, asio::ssl::context* tls = nullptr,
                  std::chrono::seconds timeout = 20s);

// A GET request for target with Host 127.0.0.1:port and the extra header lines.
std::string Get(std::uint16_t port, std::string_view target, std::string_view extraHeaders = "",
                std::string_view method = "GET");

// A WebSocket opening handshake request for /ws.
std::string Upgrade(std::uint16_t port, std::string_view extraHeaders = "");

// A client context that accepts any certificate, allowing TLS from 1.2 up, or
// only up to maxVersion (an OpenSSL TLS1_x_VERSION) when given.
std::unique_ptr<asio::ssl::context> ClientTls(int maxVersion = 0);

// Checks the Prometheus text format the way a scraper reads it and returns the
// value of every sample ("name{labels}" -> value); fails the test on any line
// that does not parse, a sample without TYPE, or a histogram whose buckets
// decrease or whose +Inf bucket is not its count.
std::map<std::string, double> ParseMetrics(std::string_view text);

}  // namespace webtest
