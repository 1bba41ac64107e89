#include "testing.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <set>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "web/internal/stream.hpp"
#include "web/internal/tls_stream.hpp"

namespace webtest {
namespace {

namespace beast = boost::beast;
using asio::ip::tcp;
// Makes co_await yield the error code as a value instead of throwing. The coroutines are spawned
// detached, where an exception would vanish unseen, so each one copies its error out to its
// caller.
constexpr auto kAwaitTuple = asio::as_tuple(asio::use_awaitable);

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char above 0x7f can be, hence the
  // cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Whether raw holds one whole answer: its header and, when it says how long
// its body is, the body.
bool complete(const std::string& raw) {
  const auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  if (raw.rfind("HTTP/1.1 101 ", 0) == 0) return true;  // the connection is now something else
  const std::string head = lower(raw.substr(0, end));
  const auto at = head.find("\r\ncontent-length:");
  // Without a declared length the answer never counts as whole, so talk goes on reading until the
  // connection ends.
  if (at == std::string::npos) return false;
  // 17 is the length of "\r\ncontent-length:"; stoul skips the blank after it and stops at the
  // next line's CR. With the header ending at offset 40 and a length of 5, raw must hold 40 + 4 +
  // 5 = 49 bytes.
  const std::size_t length = std::stoul(head.substr(at + 17));
  return raw.size() >= end + 4 + length;
}

// The clients speak over the server's own stream type: TCP or TLS below, and
// everything above compiled once.
using web::internal::Stream;

// raw belongs to the caller, so whatever arrived before an error or a time-out is still there to
// be parsed.
asio::awaitable<void> talk(Stream& stream, std::string_view request, std::string& raw) {
  auto [wec, w] = co_await asio::async_write(stream, asio::buffer(request.data(), request.size()), kAwaitTuple);
  if (wec) co_return;
  char buf[4096];
  while (!complete(raw)) {
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(buf), kAwaitTuple);
    // Appended before ec is looked at, so that bytes delivered together with an error are not
    // lost.
    raw.append(buf, n);
    if (ec) break;
  }
}

Response parse(std::string raw) {
  Response r;
  r.raw = raw;
  const auto end = raw.find("\r\n\r\n");
  // Text that is not an HTTP answer keeps status 0 and survives in raw alone. Exchange relies on
  // this to pass its own failure message through here.
  if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return r;
  // In "HTTP/1.1 200 OK" the status code is the three characters from offset 9.
  r.status = std::stoi(raw.substr(9, 3));
  std::size_t line = raw.find("\r\n") + 2;
  // The last field's line end is the one found at end, so line then becomes end + 2 and the loop
  // stops. For the same reason the find below always succeeds, and an answer without fields never
  // enters the loop.
  while (line < end) {
    const std::size_t next = raw.find("\r\n", line);
    const std::string field = raw.substr(line, next - line);
    const auto colon = field.find(':');
    std::string value = field.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // A field that is sent twice keeps its last value.
    r.fields[lower(field.substr(0, colon))] = value;
    line = next + 2;
  }
  // Everything after the blank line, as it came: a chunked body is not decoded.
  r.body = raw.substr(end + 4);
  return r;
}

bool validName(std::string_view n) {
  if (n.empty()) return false;
  for (std::size_t i = 0; i < n.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(n[i]);
    // Digits are allowed from the second character on: "x2" passes, "2x" does not.
    if (!(std::isalpha(c) || c == '_' || c == ':' || (i > 0 && std::isdigit(c)))) return false;
  }
  return true;
}

std::optional<double> number(std::string_view v) {
  if (v == "+Inf") return HUGE_VAL;
  if (v == "-Inf") return -HUGE_VAL;
  if (v == "NaN") return std::nan("");
  std::string s(v);
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  // strtod stops at the first character it cannot use, so the whole text must have been consumed:
  // "1.5" gives a value, "1.5x" does not. Empty text would pass the end test, so it is refused
  // separately.
  if (s.empty() || end != s.c_str() + s.size()) return std::nullopt;
  return d;
}

// Runs f on io to its end, or closes the socket that socket() gives once
// timeout has passed and then lets f end. True when f ended in time.
template <class F>
bool runFor(asio::io_context& io, const std::function<tcp::socket&()>& socket, std::chrono::nanoseconds timeout, F f) {
  bool done = false;
  // This only queues the coroutine; it runs inside the run calls below. It refers to f, done and
  // the caller's locals by reference, so it has to finish before this function returns.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await f();
        done = true;
      },
      asio::detached);
  // An io_context that has run out of work stays stopped, and the clients use theirs for many
  // calls. Without the restart, every call after the first would return at once with nothing done.
  io.restart();
  io.run_for(timeout);
  if (!done) {
    net::ErrorCode ignored;
    // Closing the socket makes the pending operation complete with an error, which lets f run to
    // its end. The second run has no time limit and drains that completion; skipping it would
    // leave a suspended coroutine pointing into dead stack frames.
    socket().close(ignored);
    io.restart();
    io.run();
  }
  return done;
}

// A TCP connection to 127.0.0.1:port from the local address from (any when
// null), made at once; nothing when it failed, with the reason in error.
std::optional<beast::tcp_stream> connectTo(asio::io_context& io, std::uint16_t port, const char* from,
                                           net::ErrorCode& error) {
  beast::tcp_stream tcp(io);
  tcp::socket& s = tcp.socket();
  s.open(tcp::v4(), error);
  // Port 0 leaves the choice of the local port to the system; only the address is fixed. Each step
  // is skipped once an earlier one has set error, so the first reason is the one reported.
  if (!error && from != nullptr) s.bind(tcp::endpoint(asio::ip::make_address(from), 0), error);
  if (!error) s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
  if (error) return std::nullopt;
  return tcp;
}

// The client's side of a TLS handshake over tcp within timeout; the stream once
// it succeeded, otherwise nothing and the reason in error.
std::optional<Stream> handshakeTls(asio::io_context& io, beast::tcp_stream tcp, asio::ssl::context& context,
                                   std::chrono::nanoseconds timeout, net::ErrorCode& error) {
  beast::ssl_stream<beast::tcp_stream> tls(std::move(tcp), context);
  // Starts out as a failure, so only a handshake that completes with a clear code yields a stream.
  error = asio::error::timed_out;
  runFor(
      io, [&]() -> tcp::socket& { return beast::get_lowest_layer(tls).socket(); }, timeout,
      [&]() -> asio::awaitable<void> {
        auto [ec] = co_await tls.async_handshake(asio::ssl::stream_base::client, kAwaitTuple);
        error = ec;
      });
  if (error) return std::nullopt;
  return web::internal::TlsStream(std::move(tls));
}

}  // namespace

ReservedPort::ReservedPort() {
  // SOCK_CLOEXEC keeps child processes, such as the openssl command run below, from inheriting the
  // socket and holding the port after this object is gone.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays zero from the braces, so bind picks a free one and getsockname writes it back
  // into addr. If either fails, Port() stays 0 and the destructor still closes the socket.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    ADD_FAILURE() << "cannot reserve a port";
    return;
  }
  port_ = ntohs(addr.sin_port);
}

ReservedPort::~ReservedPort() {
  if (fd_ >= 0) ::close(fd_);
}

bool MakeSelfSignedCertificate(const std::filesystem::path& dir, std::string_view name) {
  // name is a bare prefix: "a" gives acert.pem and akey.pem. An empty name appended to dir leaves
  // a trailing slash, which makes dir/cert.pem and dir/key.pem.
  const std::string prefix = (dir / std::string(name)).string();
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
      prefix + "key.pem' -out '" + prefix + "cert.pem' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

Response Exchange(std::uint16_t port, std::string_view request, asio::ssl::context* tls, std::chrono::seconds timeout,
                  const char* from) {
  // Declared before the stream so that it is destroyed after it; a socket must not outlive its
  // io_context.
  asio::io_context io;
  net::ErrorCode ec;
  auto tcp = connectTo(io, port, from, ec);
  if (!tcp) return parse("");
  std::optional<Stream> stream;
  if (tls == nullptr) {
    stream.emplace(web::internal::PlainStream(std::move(*tcp)));
  } else {
    stream = handshakeTls(io, std::move(*tcp), *tls, timeout, ec);
    // The reason ends up in raw, where a test can look at it, with status 0.
    if (!stream) return parse("handshake failed: " + ec.message());
  }
  std::string raw;
  runFor(
      io, [&]() -> tcp::socket& { return stream->Tcp().socket(); }, timeout,
      [&]() -> asio::awaitable<void> { co_await talk(*stream, request, raw); });
  return parse(raw);
}

std::string Get(std::uint16_t port, std::string_view target, std::string_view extraHeaders, std::string_view method) {
  // "Connection: close" asks the server to hang up after the answer, which is what ends the
  // reading when no Content-Length is sent. The closing blank line follows extraHeaders directly,
  // so each extra header must bring its own "\r\n".
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\n" + std::string(extraHeaders) + "\r\n";
}

std::string Upgrade(std::uint16_t port, std::string_view extraHeaders) {
  // Sent through Exchange, this returns as soon as a 101 header is complete, since no body is
  // awaited after it. As in Get, extra headers must end in "\r\n".
  return "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
         std::string(extraHeaders) + "\r\n";
}

std::unique_ptr<asio::ssl::context> ClientTls(int maxVersion) {
  auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  ctx->set_verify_mode(asio::ssl::verify_none);
  if (maxVersion != 0) {
    // Old protocol versions need the lowest security level to be offered at all.
    SSL_CTX_set_security_level(ctx->native_handle(), 0);
    // Zero stands for the lowest version the library supports, so the range runs from there up to
    // maxVersion.
    SSL_CTX_set_min_proto_version(ctx->native_handle(), 0);
    SSL_CTX_set_max_proto_version(ctx->native_handle(), maxVersion);
    SSL_CTX_set_cipher_list(ctx->native_handle(), "ALL:@SECLEVEL=0");
  }
  return ctx;
}

// The order of the members matters: stream is destroyed first, while io still exists. stream is
// empty until the TLS handshake succeeds, and Socket() must not be called before that.
struct TlsClient::impl {
  asio::io_context io;
  std::optional<Stream> stream;
  tcp::socket& Socket() { return stream->Tcp().socket(); }
};

TlsClient::TlsClient(std::uint16_t port, asio::ssl::context& tls, const char* from) : impl_(std::make_unique<impl>()) {
  net::ErrorCode ec;
  auto tcp = connectTo(impl_->io, port, from, ec);
  if (!tcp) {
    ADD_FAILURE() << "connect to port " << port << ": " << ec.message();
    return;
  }
  // A refused handshake does not fail the test here, unlike a refused connection: it leaves
  // Connected() false, so that a test can expect the refusal.
  impl_->stream = handshakeTls(impl_->io, std::move(*tcp), tls, 20s, ec);
  connected_ = impl_->stream.has_value();
}

// Defined here because impl is incomplete in the header, and unique_ptr needs the whole type to
// delete it.
TlsClient::~TlsClient() = default;

void TlsClient::Send(std::string_view bytes) {
  net::ErrorCode failed;
  if (!connected_) {
    ADD_FAILURE() << "send without a connection";
    return;
  }
  // runFor waits for the coroutine to end, so bytes may be a view of a temporary, as it is in
  // Line.
  runFor(
      impl_->io, [this]() -> tcp::socket& { return impl_->Socket(); }, 20s,
      [&]() -> asio::awaitable<void> {
        auto [ec, n] =
            co_await asio::async_write(*impl_->stream, asio::buffer(bytes.data(), bytes.size()), kAwaitTuple);
        failed = ec;
      });
  if (failed) ADD_FAILURE() << "send: " << failed.message();
}

bool TlsClient::fill(std::chrono::steady_clock::time_point deadline) {
  if (closed_ || !connected_) return false;
  // The deadline is a fixed point in time, so repeated calls share one allowance instead of each
  // starting a new one.
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= left.zero()) return false;
  bool got = false;
  const bool done = runFor(
      impl_->io, [this]() -> tcp::socket& { return impl_->Socket(); }, left,
      [&]() -> asio::awaitable<void> {
        char buf[4096];
        auto [ec, n] = co_await impl_->stream->async_read_some(asio::buffer(buf), kAwaitTuple);
        pending_.append(buf, n);
        // Tells whether bytes came, even if the stream ended with them, so the caller searches
        // them before giving up.
        got = n > 0;
        if (ec) closed_ = true;
      });
  // As a client does once the server has closed: the server's close waits for it.
  if (!done || closed_) {
    closed_ = true;
    impl_->stream->Close();
  }
  return got;
}

std::string TlsClient::ReadUntil(std::string_view needle, std::chrono::nanoseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Searched before reading, since an earlier read may have brought more than was asked for:
    // with "ab>cd" pending, ">" returns "ab>" and leaves "cd" for the next call. Searching all of
    // pending_ each time also finds a needle split across two reads.
    const auto at = pending_.find(needle);
    if (at != std::string::npos) {
      std::string out = pending_.substr(0, at + needle.size());
      pending_.erase(0, at + needle.size());
      return out;
    }
    if (!fill(deadline) && (closed_ || std::chrono::steady_clock::now() >= deadline)) {
      ADD_FAILURE() << "no " << ::testing::PrintToString(std::string(needle)) << " came; received "
                    << ::testing::PrintToString(pending_);
      // Hands over what is pending and empties it, so a later call does not return the same bytes
      // again.
      return std::exchange(pending_, {});
    }
  }
}

std::string TlsClient::ReadToClose(std::chrono::nanoseconds timeout) {
  // What an earlier ReadUntil left in pending_ is part of the result, and an already closed
  // connection returns it without waiting.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!closed_ && std::chrono::steady_clock::now() < deadline) fill(deadline);
  if (!closed_) ADD_FAILURE() << "timed out waiting for the close; received " << ::testing::PrintToString(pending_);
  return std::exchange(pending_, {});
}

// State behind WsClient. io comes before ws so that it outlives the socket in it. ws is empty when
// connecting or the TLS handshake failed, so the public methods test it, or open, before they
// reach Socket() or Run.
struct WsClient::impl {
  tcp::socket& Socket() { return ws->next_layer().Tcp().socket(); }

  template <class F>
  bool Run(std::chrono::nanoseconds timeout, F f) {
    return runFor(
        io, [this]() -> tcp::socket& { return Socket(); }, timeout, std::move(f));
  }

  asio::io_context io;
  std::optional<beast::websocket::stream<Stream>> ws;  // once connected
  beast::websocket::response_type response;
  beast::flat_buffer buffer;
  // Set by a successful Handshake and cleared by a failed read or by Close; Read returns nothing
  // at once while it is false.
  bool open = false;
};

WsClient::WsClient(std::uint16_t port, asio::ssl::context* tls, const char* from) : impl_(std::make_unique<impl>()) {
  net::ErrorCode ec;
  auto tcp = connectTo(impl_->io, port, from, ec);
  if (!tcp) {
    ADD_FAILURE() << "connect to port " << port << ": " << ec.message();
    return;
  }
  // Taken now, because tcp is moved into the stream below.
  const tcp::endpoint local = tcp->socket().local_endpoint(ec);
  addr_ = local.address().to_string() + ":" + std::to_string(local.port());
  if (tls == nullptr) {
    impl_->ws.emplace(web::internal::PlainStream(std::move(*tcp)));
    return;
  }
  // A handshake that fails leaves no WebSocket to open: Handshake answers 0.
  if (auto stream = handshakeTls(impl_->io, std::move(*tcp), *tls, 20s, ec)) impl_->ws.emplace(std::move(*stream));
}

WsClient::~WsClient() = default;

int WsClient::Handshake(std::string_view origin, std::string_view protocols,
                        const std::vector<std::string>& extraHeaders) {
  impl& m = *impl_;
  if (!m.ws) return 0;
  net::ErrorCode ec;
  const std::string host = "127.0.0.1:" + std::to_string(m.Socket().remote_endpoint(ec).port());
  // The decorator borrows this call's arguments. It runs while async_handshake builds the request,
  // before they go out of scope.
  m.ws->set_option(beast::websocket::stream_base::decorator([&](beast::websocket::request_type& req) {
    if (!origin.empty()) req.set(beast::http::field::origin, origin);
    if (!protocols.empty()) req.set(beast::http::field::sec_websocket_protocol, protocols);
    for (const auto& h : extraHeaders) {
      const auto colon = h.find(':');
      // Skips the colon and one blank: in "X-A: b" the colon is at 3 and the value starts at 5.
      // set replaces a field of the same name, so an extra header can override the Origin set
      // above.
      req.set(h.substr(0, colon), h.substr(colon + 2));
    }
  }));
  const bool done = m.Run(20s, [&]() -> asio::awaitable<void> {
    auto [wec] = co_await m.ws->async_handshake(m.response, host, "/ws", kAwaitTuple);
    m.open = !wec;
  });
  if (!done) return 0;
  // A server that declines the upgrade sets wec but still fills response, so a status such as 403
  // reaches the caller while open stays false.
  return static_cast<int>(m.response.result_int());
}

std::string WsClient::Subprotocol() const {
  // A missing field reads as empty text, which also covers a call before any handshake.
  return std::string(impl_->response[beast::http::field::sec_websocket_protocol]);
}

void WsClient::Send(std::string_view bytes, bool binary) {
  impl& m = *impl_;
  if (!m.ws) {
    ADD_FAILURE() << "send without a connection";
    return;
  }
  net::ErrorCode failed;
  m.Run(20s, [&]() -> asio::awaitable<void> {
    // The stream remembers this setting between messages, so it is set afresh for each one.
    m.ws->binary(binary);
    auto [ec, n] = co_await m.ws->async_write(asio::buffer(bytes.data(), bytes.size()), kAwaitTuple);
    failed = ec;
  });
  if (failed) ADD_FAILURE() << "send: " << failed.message();
}

std::optional<std::string> WsClient::Read(std::chrono::nanoseconds timeout, bool* binary) {
  impl& m = *impl_;
  if (!m.open) return std::nullopt;
  std::optional<std::string> out;
  const bool done = m.Run(timeout, [&]() -> asio::awaitable<void> {
    // async_read appends to the buffer, so without this a message would begin with the text of the
    // one before.
    m.buffer.clear();
    auto [ec, n] = co_await m.ws->async_read(m.buffer, kAwaitTuple);
    if (ec) {
      m.open = false;
      // An error of closed means that a close frame arrived, and reason() holds the server's code.
      // Any other error means there was none; 1006 is the code reserved for that and is never sent
      // itself.
      closeCode_ = ec == beast::websocket::error::closed ? m.ws->reason().code : 1006;
      co_return;
    }
    if (binary != nullptr) *binary = m.ws->got_binary();
    out = beast::buffers_to_string(m.buffer.data());
  });
  if (!done) m.open = false;
  return out;
}

std::string WsClient::ReadUntil(std::string_view needle, std::chrono::nanoseconds timeout) {
  // One deadline covers all the messages, so a steady trickle of others cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string all;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    const auto m = left > left.zero() ? Read(left) : std::nullopt;
    if (!m) {
      ADD_FAILURE() << (closeCode_ != 0 ? "connection closed" : "timed out") << " waiting for "
                    << ::testing::PrintToString(std::string(needle)) << "; received " << ::testing::PrintToString(all);
      return all;
    }
    if (!all.empty()) all += "|";
    all += *m;
    // Looks at each message alone, not at all: a needle split over two messages is not found, and
    // the "|" between them cannot produce a false match.
    if (m->find(needle) != std::string::npos) return all;
  }
}

std::string WsClient::ReadToClose(std::chrono::nanoseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string all;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    const auto m = left > left.zero() ? Read(left) : std::nullopt;
    if (!m) break;
    if (!all.empty()) all += "|";
    all += *m;
  }
  if (closeCode_ == 0) ADD_FAILURE() << "timed out waiting for the close; received " << ::testing::PrintToString(all);
  return all;
}

void WsClient::Close(std::uint16_t code) {
  impl& m = *impl_;
  if (!m.ws) return;
  m.Run(20s, [&]() -> asio::awaitable<void> {
    // Waits for the server's close frame and discards messages that arrive before it, so anything
    // a test wants to see has to be read first.
    const auto [ec] = co_await m.ws->async_close(beast::websocket::close_reason(code), kAwaitTuple);
    m.open = false;
    closeCode_ = ec ? 1006 : m.ws->reason().code;
  });
}

std::map<std::string, double> ParseMetrics(std::string_view text) {
  std::map<std::string, double> samples;
  // Filled as the lines go by, so a family's TYPE has to stand before its first sample.
  std::map<std::string, std::string> types;
  std::set<std::string> helped;
  // Per histogram: the cumulative bucket counts in order, and its count.
  std::map<std::string, std::vector<std::pair<double, double>>> buckets;
  if (!text.empty() && text.back() != '\n') ADD_FAILURE() << "the exposition must end with a line feed";
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    // With no line feed left, nl - start is a huge count, which substr cuts down to the rest of
    // the text.
    const std::string line(text.substr(start, nl - start));
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    // Adds the line to each failure reported below. The checks do not stop the parse, so one call
    // reports every bad line.
    SCOPED_TRACE(line);
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
      const std::string rest = line.substr(7);
      const auto space = rest.find(' ');
      const std::string name = rest.substr(0, space);
      EXPECT_TRUE(validName(name));
      if (line[2] == 'T') {
        const std::string type = space == std::string::npos ? "" : rest.substr(space + 1);
        EXPECT_TRUE(type == "counter" || type == "gauge" || type == "histogram" || type == "summary" ||
                    type == "untyped");
        EXPECT_FALSE(types.count(name)) << "second TYPE";
        types[name] = type;
      } else {
        EXPECT_TRUE(helped.insert(name).second) << "second HELP";
      }
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    // Worked example: in 'req_bucket{le="0.5"} 3' i stops at 10, labels becomes '{le="0.5"}', le
    // becomes "0.5", and i moves on to the blank before the value.
    std::size_t i = 0;
    while (i < line.size() && line[i] != '{' && line[i] != ' ') ++i;
    const std::string name = line.substr(0, i);
    EXPECT_TRUE(validName(name));
    std::string labels;
    std::string le;
    if (i < line.size() && line[i] == '{') {
      const std::size_t close = line.find('}', i);
      if (close == std::string::npos) {
        ADD_FAILURE() << "unclosed labels";
        continue;
      }
      labels = line.substr(i, close - i + 1);
      const auto leAt = labels.find("le=\"");
      if (leAt != std::string::npos) le = labels.substr(leAt + 4, labels.find('"', leAt + 4) - leAt - 4);
      i = close + 1;
    }
    if (i >= line.size() || line[i] != ' ') {
      ADD_FAILURE() << "no value";
      continue;
    }
    std::string value = line.substr(i + 1);
    if (const auto sp = value.find(' '); sp != std::string::npos) value = value.substr(0, sp);  // timestamp
    const auto v = number(value);
    if (!v) {
      ADD_FAILURE() << "value does not parse";
      continue;
    }
    // The key is the name and labels exactly as written, so a lookup must use the same label
    // order; a repeated sample keeps its last value.
    samples[name + labels] = *v;
    std::string family = name;
    // A suffix is stripped only if the remaining name has a TYPE of its own: "req_count" belongs
    // to "req" when that is declared, while a gauge named "open_count" keeps its full name.
    for (const std::string suffix : {"_bucket", "_sum", "_count"}) {
      if (family.size() > suffix.size() && family.ends_with(suffix) &&
          types.count(family.substr(0, family.size() - suffix.size()))) {
        family = family.substr(0, family.size() - suffix.size());
      }
    }
    EXPECT_TRUE(types.count(family)) << "sample without TYPE";
    if (types[family] == "counter") {
      EXPECT_TRUE(name.ends_with("_total")) << "a counter's name ends in _total";
    }
    if (name.ends_with("_bucket") && types[family] == "histogram") {
      const auto bound = number(le);
      EXPECT_TRUE(bound.has_value()) << "bucket without le";
      if (bound) buckets[family].push_back({*bound, *v});
    }
  }
  // Checked after the whole text is read, because a histogram's count may follow its buckets.
  // Bounds 0.5, 1 and +Inf with values 3, 3 and 4 pass when the count is 4: bounds must rise
  // strictly, but an interval without observations repeats the value before it.
  for (const auto& [family, bs] : buckets) {
    SCOPED_TRACE(family);
    for (std::size_t k = 1; k < bs.size(); ++k) {
      EXPECT_LT(bs[k - 1].first, bs[k].first) << "bounds ascend";
      EXPECT_LE(bs[k - 1].second, bs[k].second) << "buckets are cumulative";
    }
    EXPECT_TRUE(!bs.empty() && std::isinf(bs.back().first)) << "the last bucket is +Inf";
    if (!bs.empty()) {
      EXPECT_EQ(bs.back().second, samples[family + "_count"]);
    }
  }
  return samples;
}

}  // namespace webtest
