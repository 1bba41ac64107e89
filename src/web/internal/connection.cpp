#include "web/internal/connection.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_generator.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "logging/log.hpp"
#include "net/address.hpp"
#include "net/asio.hpp"
#include "web/internal/builtin_page.hpp"
#include "web/internal/files.hpp"
#include "web/internal/origin.hpp"
#include "web/internal/rate.hpp"
#include "web/internal/redirect.hpp"
#include "web/internal/socket_impl.hpp"
#include "web/internal/stream.hpp"

namespace web::internal {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

constexpr auto kAwaitTuple = asio::as_tuple(asio::use_awaitable);

template <class Body>
void common(http::response<Body>& res, const Request& req, bool keepAlive) {
  res.version(req.version());
  res.set(http::field::server, kServerName);
  res.keep_alive(keepAlive);
}

http::response<http::string_body> textResponse(http::status status, std::string_view body) {
  http::response<http::string_body> res;
  res.result(status);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.body() = std::string(body) + "\n";
  return res;
}

// The subprotocol to answer with: ours when the peer offers it among others.
std::string chooseSubprotocol(const Request& req) {
  for (auto [it, end] = req.equal_range(http::field::sec_websocket_protocol); it != end; ++it) {
    const std::string_view offered = it->value();
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = offered.find(',', start);
      std::string_view token = offered.substr(start, comma == std::string_view::npos ? comma : comma - start);
      while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
      while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
      if (token == kSubprotocol) return std::string(kSubprotocol);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return {};
}

// One connection's requests, on its strand.
class Connection {
 public:
  Connection(Stream stream, asio::const_buffer received, bool plainBesideTls, Requester tcpPeer,
             std::shared_ptr<const Shared> shared, net::PendingLimit::Ticket admitted)
      : stream_(std::move(stream)),
        tcpPeer_(std::move(tcpPeer)),
        host_(net::HostText(tcpPeer_.address)),
        admitted_(std::move(admitted)),
        shared_(std::move(shared)),
        limits_(shared_->options.limits),
        rate_(limits_.requestsPerSecond, limits_.requestBurst),
        // Judged by the TCP peer, which no request can change.
        sendToTls_(plainBesideTls && !AnyContains(shared_->proxies, tcpPeer_.address)) {
    buffer_.commit(asio::buffer_copy(buffer_.prepare(received.size()), received));
  }

  asio::awaitable<void> Run() {
    for (unsigned served = 0;;) {
      http::request_parser<http::empty_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(limits_.headerBytes));
      lowest().expires_after(limits_.requestTimeout);
      auto [ec, n] = co_await http::async_read(stream_, buffer_, parser, kAwaitTuple);
      if (ec) {
        co_await readFailed(ec, parser.got_some() || buffer_.size() > 0);
        co_return;
      }
      Request& req = parser.get();
      peer_ = peerOf(req);
      if (!rate_.Take()) {
        refused("Web requests too fast, closing", "Web requests too fast, closing: %s", peer_.text);
        co_await reply(req, textResponse(http::status::too_many_requests, "Too many requests."), false);
        co_return;
      }
      ++served;
      const bool keepAlive = req.keep_alive() && served < limits_.requestsPerConnection;
      const std::string_view target = req.target();
      const std::string_view path = target.substr(0, target.find('?'));
      if (path == "/ws") {
        if (sendToTls_) {
          co_await refusePlainWebSocket(req);
        } else {
          co_await upgrade(req);  // the connection is the WebSocket's from here, or over
        }
        co_return;
      }
      if (req.method() != http::verb::get && req.method() != http::verb::head) {
        auto res = textResponse(http::status::method_not_allowed, "Only GET and HEAD are served here.");
        res.set(http::field::allow, "GET, HEAD");
        if (!co_await reply(req, std::move(res), keepAlive)) co_return;
      } else if (path == "/metrics") {
        if (!co_await serveMetrics(req, keepAlive)) co_return;
      } else if (sendToTls_) {
        if (!co_await redirectToTls(req, keepAlive)) co_return;
      } else {
        if (!co_await serveFile(req, path, keepAlive)) co_return;
      }
      if (!keepAlive) co_return;  // the answer's write has ended the stream
    }
  }

 private:
  beast::tcp_stream& lowest() { return stream_.Tcp(); }

  // The log lines of a peer that broke a rule: a flood of them is counted,
  // by the TCP peer's address, which a request cannot change.
  template <class... Args>
  void refused(std::string_view kind, logging::Format format, const Args&... args) {
    shared_->refusals->Printf(kind, host_, format, args...);
  }

  Requester peerOf(const Request& req) {
    std::vector<std::string_view> forwarded;
    for (auto [it, end] = req.equal_range("X-Forwarded-For"); it != end; ++it) forwarded.push_back(it->value());
    net::ErrorCode ec;
    const tcp::endpoint remote = stream_.Tcp().socket().remote_endpoint(ec);
    if (ec) return tcpPeer_;
    return IdentifyRequester(remote, forwarded, shared_->proxies);
  }

  // A request that could not be read: answered where HTTP has an answer for
  // it, and logged when the peer broke a rule rather than simply left.
  asio::awaitable<void> readFailed(const beast::error_code& ec, bool partial) {
    if (ec == http::error::end_of_stream) {
      co_await finish();
      co_return;
    }
    if (ec == beast::error::timeout) {
      // A connection opened ahead of need and never used is normal for browsers.
      if (partial) {
        refused("Web request not complete in time, closing", "Web request not complete in time, closing: %s",
                tcpPeer_.text);
      }
      co_return;
    }
    const Request none;
    if (ec == http::error::header_limit) {
      refused("Web request header too large, closing", "Web request header too large, closing: %s", tcpPeer_.text);
      co_await reply(none, textResponse(http::status::request_header_fields_too_large, "Request header too large."),
                     false);
    } else if (ec == http::error::unexpected_body || ec == http::error::body_limit) {
      refused("Web request with a body refused, closing", "Web request with a body refused, closing: %s",
              tcpPeer_.text);
      co_await reply(none, textResponse(http::status::payload_too_large, "Requests here carry no body."), false);
    } else if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
      refused("Web request malformed, closing", "Web request malformed (%s), closing: %s", ec.message(), tcpPeer_.text);
      co_await reply(none, textResponse(http::status::bad_request, "Bad request."), false);
    }
    // Anything else is the connection failing; nothing can be sent.
  }

  // The answer to req. A HEAD request gets the header alone, with the
  // Content-Length of the body it leaves out: body bytes after it would be read
  // as the start of the next answer on the connection.
  template <class Body>
  asio::awaitable<bool> reply(const Request& req, http::response<Body> res, bool keepAlive) {
    common(res, req, keepAlive);
    res.prepare_payload();
    if (req.method() == http::verb::head) {
      http::response<http::empty_body> head;
      head.base() = res.base();
      co_return co_await send(http::message_generator(std::move(head)), keepAlive);
    }
    co_return co_await send(http::message_generator(std::move(res)), keepAlive);
  }

  // Every answer goes out through this one write, whatever its body.
  asio::awaitable<bool> send(http::message_generator answer, bool keepAlive) {
    lowest().expires_after(limits_.requestTimeout);
    auto [ec, n] = co_await beast::async_write(stream_, std::move(answer), kAwaitTuple);
    if (!ec && !keepAlive) co_await finish();
    co_return !ec;
  }

  // Ends the connection after the last answer: the TLS close alert or the TCP
  // end of stream, so the peer reads the whole answer.
  asio::awaitable<void> finish() {
    lowest().expires_after(limits_.handshakeTimeout);
    co_await stream_.async_shutdown(kAwaitTuple);
  }

  asio::awaitable<bool> serveMetrics(const Request& req, bool keepAlive) {
    const metrics::Registry* registry = shared_->options.metrics;
    if (registry == nullptr) {
      co_return co_await reply(req, textResponse(http::status::not_found, "Not found."), keepAlive);
    }
    const bool allowed =
        !peer_.untrustedForward && (IsLoopback(peer_.address) || AnyContains(shared_->metricsFrom, peer_.address));
    if (!allowed) {
      refused("Metrics refused", "Metrics refused: %s", peer_.text);
      co_return co_await reply(req, textResponse(http::status::forbidden, "Metrics are not served to this address."),
                               keepAlive);
    }
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, metrics::kContentType);
    res.set(http::field::cache_control, "no-store");
    res.body() = registry->Render();
    co_return co_await reply(req, std::move(res), keepAlive);
  }

  asio::awaitable<bool> serveFile(const Request& req, std::string_view path, bool keepAlive) {
    if (shared_->www.empty()) co_return co_await serveBuiltIn(req, path, keepAlive);
    const std::optional<std::filesystem::path> file = ResolveFile(shared_->www, path);
    http::file_body::value_type body;
    beast::error_code ec;
    if (!file) co_return co_await reply(req, textResponse(http::status::not_found, "Not found."), keepAlive);
    body.open(file->c_str(), beast::file_mode::scan, ec);
    if (ec) co_return co_await replyOpenFailure(req, *file, ec, keepAlive);
    http::response<http::file_body> res{std::piecewise_construct, std::make_tuple(std::move(body)),
                                        std::make_tuple(http::status::ok, req.version())};
    res.set(http::field::content_type, ContentType(*file));
    // The operator may restyle the page at any time: browsers ask again each load.
    res.set(http::field::cache_control, "no-cache");
    res.set("X-Content-Type-Options", "nosniff");
    co_return co_await reply(req, std::move(res), keepAlive);
  }

  asio::awaitable<bool> serveBuiltIn(const Request& req, std::string_view path, bool keepAlive) {
    const auto name = RequestedName(path);
    const auto file = name ? FindBuiltInFile(*name) : std::nullopt;
    if (!file) co_return co_await reply(req, textResponse(http::status::not_found, "Not found."), keepAlive);
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, ContentType(file->name));
    res.set(http::field::cache_control, "no-cache");
    res.set("X-Content-Type-Options", "nosniff");
    res.body() = file->content;
    co_return co_await reply(req, std::move(res), keepAlive);
  }

  // A page file that exists but cannot be opened is not "not found": out of
  // descriptors the browser is asked to come back, and any other fault is the
  // operator's to see in the log.
  asio::awaitable<bool> replyOpenFailure(const Request& req, const std::filesystem::path& file, beast::error_code ec,
                                         bool keepAlive) {
    switch (ClassifyOpenFailure(ec)) {
      case OpenFailure::kGone:
        co_return co_await reply(req, textResponse(http::status::not_found, "Not found."), keepAlive);
      case OpenFailure::kBusy: {
        refused("Web page file could not be opened", "Web page file could not be opened (%s): %s", ec.message(),
                peer_.text);
        auto res = textResponse(http::status::service_unavailable, "The server is busy. Please try again shortly.");
        res.set(http::field::retry_after, "1");
        co_return co_await reply(req, std::move(res), false);
      }
      case OpenFailure::kBroken:
        refused("Web page file unreadable", "Web page file %s could not be opened (%s): %s", file.string(),
                ec.message(), peer_.text);
        co_return co_await reply(req, textResponse(http::status::internal_server_error, "The page could not be read."),
                                 keepAlive);
    }
    co_return false;
  }

  // The page over plain HTTP would open its WebSocket without TLS as well.
  asio::awaitable<bool> redirectToTls(const Request& req, bool keepAlive) {
    const auto location = HttpsLocation(req[http::field::host], req.target());
    if (!location) {
      co_return co_await reply(
          req,
          textResponse(http::status::bad_request, "This port speaks HTTPS: ask for https:// and the server's name."),
          keepAlive);
    }
    auto res = textResponse(http::status::moved_permanently, "This page is served over HTTPS: " + *location);
    res.set(http::field::location, *location);
    co_return co_await reply(req, std::move(res), keepAlive);
  }

  // A WebSocket in the clear would carry the player's password so; the page
  // loaded over HTTPS opens its own over TLS.
  asio::awaitable<void> refusePlainWebSocket(const Request& req) {
    refused("Web socket refused, not over TLS", "Web socket refused, not over TLS: %s", peer_.text);
    co_await reply(
        req, textResponse(http::status::forbidden, "WebSocket connections here need TLS: connect with wss:// instead."),
        false);
  }

  asio::awaitable<void> upgrade(Request& req) {
    if (!beast::websocket::is_upgrade(req)) {
      auto res = textResponse(http::status::upgrade_required, "This address takes WebSocket connections only.");
      res.set(http::field::upgrade, "websocket");
      res.set(http::field::connection, "Upgrade");
      co_await reply(req, std::move(res), false);
      co_return;
    }
    std::optional<std::string_view> origin;
    if (const auto it = req.find(http::field::origin); it != req.end()) origin = it->value();
    if (!OriginAllowed(origin, req[http::field::host], shared_->options.origins)) {
      refused("Web socket refused, origin not allowed", "Web socket refused, origin %q not allowed: %s",
              std::string(*origin), peer_.text);
      co_await reply(req, textResponse(http::status::forbidden, "This origin may not connect."), false);
      co_return;
    }
    if (!shared_->options.sessions) {
      co_await reply(
          req, textResponse(http::status::service_unavailable, "Playing in the browser is not available yet."), false);
      co_return;
    }
    const std::string subprotocol = chooseSubprotocol(req);
    Upgraded ws = co_await AcceptWebSocket(std::move(stream_), req, peer_.text, subprotocol, limits_);
    if (ws.error) {
      refused("Web socket handshake failed", "Web socket handshake failed (%s): %s", ws.error.message(), peer_.text);
      co_return;
    }
    // A player from here: the connection layer's slots and counts take over.
    admitted_.Release();
    shared_->options.sessions(std::move(ws.socket));
  }

  Stream stream_;
  const Requester tcpPeer_;             // the TCP peer, before any request names another
  const std::string host_;              // tcpPeer_'s address, which refusals are counted by
  net::PendingLimit::Ticket admitted_;  // held until the connection is a player's
  Requester peer_;                      // who the current request is from
  std::shared_ptr<const Shared> shared_;
  const Limits& limits_;
  RateLimit rate_;
  beast::flat_buffer buffer_;  // bytes read past the current request
  // Plain HTTP on the HTTPS port from a peer that is no trusted proxy: pages are
  // sent on to HTTPS, the WebSocket refused.
  const bool sendToTls_;
};

}  // namespace

asio::awaitable<void> ServeRequests(Stream stream, asio::const_buffer received, bool plainBesideTls, Requester tcpPeer,
                                    std::shared_ptr<const Shared> shared, net::PendingLimit::Ticket admitted) {
  Connection c(std::move(stream), received, plainBesideTls, std::move(tcpPeer), std::move(shared), std::move(admitted));
  co_await c.Run();
}

}  // namespace web::internal
