#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// from: a local address of the loopback network to connect from.
Response Exchange(std::uint16_t port, std::string_view request, asio::ssl::context* tls = nullptr,
                  std::chrono::seconds timeout = 20s, const char* from = nullptr);

// A GET request for target with Host 127.0.0.1:port and the extra header lines.
std::string Get(std::uint16_t port, std::string_view target, std::string_view extraHeaders = "",
                std::string_view method = "GET");

// A WebSocket opening handshake request for /ws.
std::string Upgrade(std::uint16_t port, std::string_view extraHeaders = "");

// A client context that accepts any certificate, allowing TLS from 1.2 up, or
// only up to maxVersion (an OpenSSL TLS1_x_VERSION) when given.
std::unique_ptr<asio::ssl::context> ClientTls(int maxVersion = 0);

// A WebSocket client of the listener's /ws over TCP, or TLS trusting any
// certificate, with every wait bounded. Messages are kept apart as they came. A
// wait that runs out drops the connection: a test that waited in vain is over.
class WsClient {
 public:
  explicit WsClient(std::uint16_t port, asio::ssl::context* tls = nullptr, const char* from = nullptr);
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // The opening handshake, with an Origin header unless origin is empty, and
  // the subprotocols offered; the answer's status: 101 when the connection is a
  // WebSocket now, 0 when no answer came. extraHeaders are "Name: value" lines
  // without line ends.
  int Handshake(std::string_view origin = "", std::string_view protocols = "terminal.mudstandards.org",
                const std::vector<std::string>& extraHeaders = {});
  // The subprotocol the server chose; empty for none.
  std::string Subprotocol() const;
  // The client's end as the server sees it, "127.0.0.1:54321".
  const std::string& Addr() const { return addr_; }

  // One message: text, or binary when asked.
  void Send(std::string_view bytes, bool binary = false);
  // The next message; nothing when the connection ends first (CloseCode says
  // how) or the time runs out. binary tells how it came.
  std::optional<std::string> Read(std::chrono::nanoseconds timeout = 20s, bool* binary = nullptr);
  // Messages up to and including the first whose text contains needle, joined
  // with "|" between them so that their bounds show. Fails the test, and
  // returns what came, when the connection ends or the time runs out first.
  std::string ReadUntil(std::string_view needle, std::chrono::nanoseconds timeout = 20s);
  // Every message until the server closes, joined as ReadUntil joins them.
  std::string ReadToClose(std::chrono::nanoseconds timeout = 20s);
  // The close handshake from this side; CloseCode is then the code of the
  // server's answer.
  void Close(std::uint16_t code = 1000);

  // The code in the server's close frame once it closed; 0 while open, 1006
  // when the connection ended without a close frame.
  int CloseCode() const { return closeCode_; }

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
  std::string addr_;
  int closeCode_ = 0;
};

// A TLS connection to 127.0.0.1:port that trusts any certificate, carrying a
// byte stream (telnet over TLS), every wait bounded as WsClient's are.
class TlsClient {
 public:
  // from: a local address of the loopback network to connect from, as WsClient's.
  TlsClient(std::uint16_t port, asio::ssl::context& tls, const char* from = nullptr);
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // The TLS handshake succeeded.
  bool Connected() const { return connected_; }
  void Send(std::string_view bytes);
  void Line(std::string_view text) { Send(std::string(text) + "\n"); }
  // What arrived up to and including needle; the rest is kept. Fails the test
  // and returns what came when the peer closes or the time runs out first.
  std::string ReadUntil(std::string_view needle, std::chrono::nanoseconds timeout = 20s);
  // Everything until the peer closes.
  std::string ReadToClose(std::chrono::nanoseconds timeout = 20s);

 private:
  // Reads once more into pending_; false at the end of the stream or time-out.
  bool fill(std::chrono::steady_clock::time_point deadline);

  struct impl;
  std::unique_ptr<impl> impl_;
  bool connected_ = false;
  bool closed_ = false;
  std::string pending_;
};

// Checks the Prometheus text format the way a scraper reads it and returns the
// value of every sample ("name{labels}" -> value); fails the test on any line
// that does not parse, a sample without TYPE, or a histogram whose buckets
// decrease or whose +Inf bucket is not its count.
std::map<std::string, double> ParseMetrics(std::string_view text);

}  // namespace webtest
