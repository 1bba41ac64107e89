/*
 * Drives the web listener over real loopback sockets, playing the browser, the scraper, the proxy
 * and the misbehaving client. A test takes options() from the fixture, changes what it is about,
 * and hands them to start(), which binds a listener and runs io_ on a background thread; the test
 * thread then talks to the returned port with blocking calls. What happens on the server side
 * comes back in two ways, through the log lines that log_ captures and through Sessions, whose
 * records are shared between both threads under its mutex. WebTls adds a certificate to the same
 * fixture for HTTPS, for WebSockets over TLS and for plain HTTP on the same port.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/tls1.h>

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include "logging/log.hpp"
#include "metrics/metrics.hpp"
#include "net/pending_limit.hpp"
#include "testing.hpp"
#include "tls/tls.hpp"
#include "web/web.hpp"

namespace web {
namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using webtest::Exchange;
using webtest::Get;
using webtest::Upgrade;

// Upper bound for the waits on the server's thread. They return as soon as the condition holds, so
// a failing test alone spends the full time.
constexpr auto kPatience = std::chrono::seconds(20);

// What the sessions of a test saw: a session echoes each message back with
// "echo:" in front, closes on "bye", and records how it ended.
struct Sessions {
  // Sessions write from the thread that runs io_, tests read from their own. The mutex is not
  // recursive: a test must not hold it while calling WaitEnding or WaitEndings.
  std::mutex mu;
  // Notified by Ended but not by Add, so a test that wants an address or subprotocol waits for an
  // ending first.
  std::condition_variable changed;
  std::vector<std::string> remoteAddrs;   // guarded by mu
  std::vector<std::string> subprotocols;  // guarded by mu
  std::vector<std::error_code> endings;   // guarded by mu

  // Runs in the factory before the session's coroutine is spawned, so once a session's ending is
  // recorded its address and subprotocol are in the vectors too.
  void Add(const Socket& s) {
    std::lock_guard lock(mu);
    remoteAddrs.push_back(s.RemoteAddr());
    subprotocols.push_back(s.Subprotocol());
  }
  void Ended(std::error_code ec) {
    std::lock_guard lock(mu);
    endings.push_back(ec);
    changed.notify_all();
  }
  // Gives the first ending recorded, not the latest, or nullopt when none came within kPatience.
  std::optional<std::error_code> WaitEnding() {
    const auto all = WaitEndings(1);
    if (all.empty()) return std::nullopt;
    return all.front();
  }
  // Returns a copy of what has been recorded by then: fewer than n after a timeout, perhaps more
  // than n otherwise. Callers check the contents, as a timeout is not reported by itself.
  std::vector<std::error_code> WaitEndings(std::size_t n) {
    std::unique_lock lock(mu);
    changed.wait_for(lock, kPatience, [this, n] { return endings.size() >= n; });
    return endings;
  }

  // The returned function and the coroutines it spawns hold a bare pointer to this object, so it
  // must outlive the io_context they run on.
  SessionFactory Factory() {
    return [this](std::shared_ptr<Socket> s) {
      Add(*s);
      // co_spawn is given the lambda itself, not the result of calling it, and so keeps its
      // captures alive while the coroutine runs. The captured s keeps the socket open to use for
      // as long.
      asio::co_spawn(
          s->Executor(),
          [this, s]() -> asio::awaitable<void> {
            for (;;) {
              const Socket::Message m = co_await s->Read();
              // The one way out of the loop: a peer that hangs up, a broken limit and our own
              // close all arrive as an error from Read, so each finished session records one
              // ending.
              if (m.error) {
                Ended(m.error);
                co_return;
              }
              const std::string line(m.bytes.begin(), m.bytes.end());
              if (line == "bye") {
                co_await s->Write("goodbye");
                co_await s->Close(CloseCode::kNormal);
                continue;  // the read sees the end of the close handshake
              }
              co_await s->Write("echo:" + line);
            }
          },
          asio::detached);
    };
  }
};

// Fixture with a temporary page folder, a captured log and an io_context on its own thread. That
// thread starts with the first start(), so a test may also use the folder and the log alone.
class WebListener : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random suffix keeps test processes running side by side out of each other's folders.
    dir_ = fs::temp_directory_path() / ("hearth-web-" + std::to_string(rd()));
    fs::create_directories(dir_ / "www");
    std::ofstream(dir_ / "www/index.html") << "<!doctype html><title>t</title>";
    // Six bytes long; the tests compare Content-Length and the end of raw answers with exactly
    // this text.
    std::ofstream(dir_ / "www/style.css") << "body{}";
  }
  // The thread must be joined before the members go, since destroying a joinable std::thread ends
  // the process. stop() makes run() return even with accepts and reads outstanding, and joinable()
  // is false for a test that never called start().
  void TearDown() override {
    work_.reset();
    io_.stop();
    if (runner_.joinable()) runner_.join();
    fs::remove_all(dir_);
  }

  Options options() {
    Options o;
    o.host = "127.0.0.1";
    // Port 0 lets the system choose a free one; start() returns the number it chose.
    o.port = "0";
    o.www = dir_ / "www";
    o.sessions = sessions_.Factory();
    return o;
  }
  // May be called several times in a test: the listeners share io_ and its one thread, which is
  // started the first time. A failed bind is recorded as a test failure and gives port 0, but the
  // test runs on.
  std::uint16_t start(Options o) {
    const auto bound = Listen(io_, std::move(o));
    EXPECT_TRUE(bound.has_value());
    if (!runner_.joinable()) runner_ = std::thread([this] { io_.run(); });
    return bound ? bound->port() : 0;
  }
  // Polls every 5 ms, because a line written on the server's thread can come later than the answer
  // the client has already read.
  bool waitForLog(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& l : log_.Lines()) {
        if (l.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Looks once, without waiting. It suits lines written before start() returns, and checks that a
  // line is absent, where waitForLog would spend its full patience.
  bool logged(std::string_view text) {
    for (const auto& l : log_.Lines()) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }

  logging::Capture log_;
  fs::path dir_;
  // Declared before io_ and so destroyed after it: coroutines still suspended in io_ point to this
  // object until they are destroyed along with the context.
  Sessions sessions_;
  asio::io_context io_;
  // Keeps run() from returning when nothing is pending, so that a listener added later still finds
  // the thread at work.
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread runner_;
};

TEST_F(WebListener, ServesThePageAndItsFiles) {
  const auto port = start(options());
  EXPECT_TRUE(logged("Accepting web connections on: http://127.0.0.1:" + std::to_string(port)));
  auto r = Exchange(port, Get(port, "/"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.fields["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(r.body, "<!doctype html><title>t</title>");
  // The query takes no part in finding the file.
  r = Exchange(port, Get(port, "/style.css?v=2"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.fields["content-type"], "text/css; charset=utf-8");
  EXPECT_EQ(r.fields["x-content-type-options"], "nosniff");
  r = Exchange(port, Get(port, "/style.css", "", "HEAD"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.fields["content-length"], "6");
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(Exchange(port, Get(port, "/nothing.html")).status, 404);
  EXPECT_EQ(Exchange(port, Get(port, "/../" + dir_.filename().string() + "/www/index.html")).status, 404);
  // A length of zero makes this a request without a body, so the method is what gets refused, with
  // 405. A POST that does carry bytes gets 413 instead.
  r = Exchange(port, Get(port, "/", "Content-Length: 0\r\n", "POST"));
  EXPECT_EQ(r.status, 405);
  EXPECT_EQ(r.fields["allow"], "GET, HEAD");
}

// Reads a page file from the source tree, to compare with what the server sends. A file that
// cannot be opened gives an empty string, not an error.
std::string shippedFile(std::string_view name) {
  std::ifstream in(fs::path(HEARTH_SOURCE_DIR) / "data/www" / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Without a folder, or when the one named cannot be had, the shipped page is
// served byte for byte, under the same rules for names as a folder's files.
TEST_F(WebListener, WithoutAFolderTheBuiltInPageIsServed) {
  // The order matters: the log is not cleared between the rounds, so the round that expects no
  // line about the missing folder has to run first.
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "a folder that is missing" : "no folder");
    Options o = options();
    o.www = named ? dir_ / "nowhere" : fs::path();
    const std::uint16_t port = start(std::move(o));
    EXPECT_EQ(logged("Web page folder " + (dir_ / "nowhere").string() + ": "), named);

    for (const char* file : {"index.html", "app.js", "terminal.js", "style.css"}) {
      SCOPED_TRACE(file);
      auto r = Exchange(port, Get(port, "/" + std::string(file)));
      EXPECT_EQ(r.status, 200);
      // Without this check, an empty answer would match a shipped file that could not be read,
      // since shippedFile gives an empty string for it.
      EXPECT_FALSE(r.body.empty());
      EXPECT_EQ(r.body, shippedFile(file));
      EXPECT_EQ(r.fields["cache-control"], "no-cache");
    }
    auto r = Exchange(port, Get(port, "/?server=x"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.fields["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(r.body, shippedFile("index.html"));
    r = Exchange(port, Get(port, "/style.css", "", "HEAD"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.fields["content-type"], "text/css; charset=utf-8");
    EXPECT_EQ(r.fields["content-length"], std::to_string(shippedFile("style.css").size()));
    EXPECT_EQ(r.body, "");
    // In turn: an unknown name, an encoded "/../", the folder's own name as a prefix, a slash
    // after a file name, and a doubled slash. Names have to match exactly, with no tidying up
    // first.
    for (const char* target : {"/nothing.html", "/%2e%2e/config.zam", "/www/index.html", "/app.js/", "//app.js"}) {
      SCOPED_TRACE(target);
      EXPECT_EQ(Exchange(port, Get(port, target)).status, 404);
    }
  }
}

// Everything the server sends on one connection until it closes.
std::string converse(std::uint16_t port, const std::string& requests) {
  // Sends the requests in one go, without waiting for answers in between. The read then blocks
  // until the server closes, so the requests must lead to that, by "Connection: close" or by
  // running into a limit.
  tcp::iostream s("127.0.0.1", std::to_string(port));
  s << requests << std::flush;
  return std::string((std::istreambuf_iterator<char>(s)), std::istreambuf_iterator<char>());
}

// Counts matches that do not overlap. The needle must not be empty: the search moves on by its
// length and would stay in place.
std::size_t count(const std::string& haystack, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = haystack.find(needle, at)) != std::string::npos; at += needle.size()) ++n;
  return n;
}

// The answer to HEAD has the Content-Length of the body it leaves out, and no
// byte of the body: a client reads the next answer right after the header.
TEST_F(WebListener, HeadAnswersCarryNoBody) {
  metrics::Counter hits;
  metrics::Registry registry;
  registry.Add("test_hits_total", "Hits.", hits);
  Options o = options();
  o.metrics = &registry;
  const auto port = start(std::move(o));
  // Follows the HEAD on the same connection. Its "Connection: close" ends the conversation, and
  // its six-byte body shows where the last answer stops.
  const std::string next = "GET /style.css HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  // A file, an error answer and generated text, as each kind of body has a length of its own to
  // announce.
  for (const char* target : {"/", "/nothing.html", "/metrics"}) {
    SCOPED_TRACE(target);
    const std::string all = converse(port, "HEAD " + std::string(target) + " HTTP/1.1\r\nHost: h\r\n\r\n" + next);
    const auto end = all.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << all;
    // An answer whose body was simply dropped would announce a length of 0; the client must be
    // told the length a GET would have.
    EXPECT_EQ(all.find("Content-Length: 0\r\n"), std::string::npos) << all;
    // The offset of 4 skips the blank line that ends the first header, and 15 is the length of
    // "HTTP/1.1 200 OK". A single stray byte of body would push the next status line out of this
    // window.
    EXPECT_EQ(all.substr(end + 4, 15), "HTTP/1.1 200 OK") << all;
    EXPECT_TRUE(all.ends_with("\r\n\r\nbody{}")) << all;
  }
}

// None of the requests asks for a close, so converse returns here just because the server hangs up
// at the limit of 2.
TEST_F(WebListener, KeepAliveUpToTheLimit) {
  Options o = options();
  o.limits.requestsPerConnection = 2;
  const auto port = start(std::move(o));
  const std::string keep = "GET /style.css HTTP/1.1\r\nHost: h\r\n\r\n";
  // Three requests at once: two answers, the second saying it is the last.
  const std::string all = converse(port, keep + keep + keep);
  EXPECT_EQ(count(all, "HTTP/1.1 200 OK"), 2u);
  EXPECT_EQ(count(all, "Connection: close"), 1u);
}

TEST_F(WebListener, RequestsThatBreakTheRules) {
  Options o = options();
  o.limits.headerBytes = 1024;
  o.limits.requestBurst = 2;
  // One request in a thousand seconds: nothing to speak of is regained during the test, so the
  // burst of 2 alone decides.
  o.limits.requestsPerSecond = 0.001;
  const auto port = start(std::move(o));
  struct Case {
    std::string request;
    int status;
    std::string_view logLine;
  };
  // Each case breaks one rule: a 2000-byte field against the limit of 1024, a body of 5 bytes, a
  // header line without a colon, and a line that is no request line.
  const Case cases[] = {
      {Get(port, "/", "X-Filler: " + std::string(2000, 'x') + "\r\n"), 431, "Web request header too large"},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello", 413, "Web request with a body refused"},
      {"GET / HTTP/1.1\r\nHost h\r\n\r\n", 400, "Web request malformed"},
      {"NOT HTTP AT ALL\r\n\r\n", 400, "Web request malformed"},
  };
  // Every case opens a connection of its own. The burst is counted per connection, so these four
  // requests leave the full two for the conversation after the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logLine);
    auto r = Exchange(port, c.request);
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_EQ(r.fields["connection"], "close");
    EXPECT_TRUE(waitForLog(c.logLine));
  }
  // The third request on one connection is past the burst.
  const std::string keep = "GET /style.css HTTP/1.1\r\nHost: h\r\n\r\n";
  const std::string all = converse(port, keep + keep + keep);
  EXPECT_EQ(count(all, "HTTP/1.1 200 OK"), 2u);
  EXPECT_EQ(count(all, "HTTP/1.1 429 Too Many Requests"), 1u) << all;
  EXPECT_TRUE(waitForLog("Web requests too fast, closing: 127.0.0.1:"));
}

// Compares two silences that end alike for the client, closed with no answer, but differ in the
// log: a connection that sent nothing, and one that stopped halfway through a header.
TEST_F(WebListener, SlowRequestsAreCutOff) {
  Options o = options();
  o.limits.requestTimeout = std::chrono::milliseconds(200);
  const auto port = start(std::move(o));
  {
    tcp::iostream idle("127.0.0.1", std::to_string(port));
    std::string rest((std::istreambuf_iterator<char>(idle)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, "");  // closed without a word
  }
  // Has to come before the slow connection below, whose own log line contains these words.
  EXPECT_FALSE(logged("not complete"));  // an unused connection is no offence
  tcp::iostream slow("127.0.0.1", std::to_string(port));
  // The blank line that would end the header is left out, so the request stays incomplete until
  // the 200 ms are over.
  slow << "GET / HTTP/1.1\r\nHost: h\r\n" << std::flush;
  std::string rest((std::istreambuf_iterator<char>(slow)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest, "");
  EXPECT_TRUE(waitForLog("Web request not complete in time, closing: 127.0.0.1:"));
}

// A WebSocket client over Stream (a TCP socket, or TLS over one).
template <class Stream>
struct WsClient {
  template <class... Args>
  explicit WsClient(Args&&... args) : ws(std::forward<Args>(args)...) {}

  // Returns the error, which is false on success, so callers write ASSERT_FALSE. An empty
  // protocols or origin leaves that field out altogether. The lambda holds views, not copies,
  // which is enough because the decorator runs during the handshake below.
  beast::error_code Handshake(std::uint16_t port, std::string_view protocols = "", std::string_view origin = "") {
    ws.set_option(websocket::stream_base::decorator([=](websocket::request_type& req) {
      if (!protocols.empty()) req.set(beast::http::field::sec_websocket_protocol, protocols);
      if (!origin.empty()) req.set(beast::http::field::origin, origin);
    }));
    beast::error_code ec;
    ws.handshake(response, "127.0.0.1:" + std::to_string(port), "/ws", ec);
    return ec;
  }
  // Reads one whole message, passing over frame boundaries. The buffer is cleared first because
  // ws.read appends, and the previous message would otherwise come back in front of the new one.
  std::string Read(beast::error_code& ec) {
    buffer.clear();
    ws.read(buffer, ec);
    return beast::buffers_to_string(buffer.data());
  }

  websocket::stream<Stream> ws;
  // Filled by Handshake, so that tests can look at the fields of the server's answer.
  websocket::response_type response;
  beast::flat_buffer buffer;
};

// Connects in the constructor and leaves the handshake to the caller. The io_context given is
// never run: each call on this client is a blocking one.
struct TcpWs : WsClient<tcp::socket> {
  TcpWs(asio::io_context& io, std::uint16_t port) : WsClient<tcp::socket>(io) {
    beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
};

TEST_F(WebListener, WebSocketSession) {
  const auto port = start(options());
  asio::io_context io;
  TcpWs c(io, port);
  // Offers two subprotocols, of which the server is to pick the one it knows, though it comes
  // second.
  ASSERT_FALSE(c.Handshake(port, "other.example, terminal.mudstandards.org"));
  EXPECT_EQ(c.response[beast::http::field::sec_websocket_protocol], "terminal.mudstandards.org");
  c.ws.text(true);
  c.ws.write(asio::buffer(std::string_view("look")));
  beast::error_code ec;
  EXPECT_EQ(c.Read(ec), "echo:look");
  EXPECT_FALSE(c.ws.got_text());  // the server's bytes go as binary
  c.ws.binary(true);
  c.ws.write(asio::buffer(std::string_view("north")));
  EXPECT_EQ(c.Read(ec), "echo:north");
  c.ws.close(websocket::close_code::normal);
  EXPECT_EQ(sessions_.WaitEnding(), std::error_code(net::ErrorCode(asio::error::eof)));  // hanging up, as over TCP
  // Taken after WaitEnding has returned, as that call locks the same mutex.
  std::lock_guard lock(sessions_.mu);
  ASSERT_EQ(sessions_.subprotocols.size(), 1u);
  EXPECT_EQ(sessions_.subprotocols[0], "terminal.mudstandards.org");
  // rfind from position 0 tests for a prefix; the port that follows is whichever the system gave
  // the client.
  EXPECT_EQ(sessions_.remoteAddrs[0].rfind("127.0.0.1:", 0), 0u);
}

TEST_F(WebListener, ServerClosesWithItsCode) {
  const auto port = start(options());
  asio::io_context io;
  TcpWs c(io, port);
  ASSERT_FALSE(c.Handshake(port));
  EXPECT_EQ(c.response.count(beast::http::field::sec_websocket_protocol), 0u);  // none asked for, none given
  c.ws.write(asio::buffer(std::string_view("bye")));
  beast::error_code ec;
  EXPECT_EQ(c.Read(ec), "goodbye");
  // The first read brought the last message; this one meets the close frame, answers it and
  // reports error::closed, after which reason() holds the server's code.
  c.Read(ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(c.ws.reason().code, static_cast<std::uint16_t>(CloseCode::kNormal));
}

// A peer's close frame is answered with its own code unless that code may not
// be sent at all: then with 1002, the protocol error.
TEST_F(WebListener, ClosesThatBreakTheProtocolAreAnsweredWith1002) {
  const auto port = start(options());
  struct Case {
    std::uint16_t sent, answer;
  };
  // The cases sit on both sides of the limits: 4999 is echoed but 5000 is not, 3000 is echoed but
  // 2999 is not, and 999 falls below the lowest code.
  const Case cases[] = {{1000, 1000},  {1001, 1001}, {3000, 3000}, {4999, 4999}, {5000, 1002},
                        {65535, 1002}, {1005, 1002}, {2999, 1002}, {999, 1002}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    asio::io_context io;
    TcpWs client(io, port);
    ASSERT_FALSE(client.Handshake(port));
    beast::error_code ec;
    // Sends the close frame and waits for the server's, so reason() then holds the answer and not
    // the code sent.
    client.ws.close(websocket::close_reason(c.sent), ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(client.ws.reason().code, c.answer);
  }
  // A session sees a peer whose code we refused hang up, as any other does.
  const auto endings = sessions_.WaitEndings(std::size(cases));
  // Nine cases make nine sessions, hence the wait for nine endings before counting. Their order is
  // not fixed, so they are counted and not compared one by one.
  EXPECT_EQ(std::count(endings.begin(), endings.end(), std::error_code(net::ErrorCode(asio::error::eof))), 6);
}

// Checks the rule without a connection: both ends of the range 3000 to 4999 with their neighbours
// outside, and single codes on either side below it.
TEST(CloseCodeAllowed, Ranges) {
  for (const std::uint16_t ok : {1000, 1001, 1002, 1003, 1007, 1011, 1013, 3000, 4000, 4999}) {
    EXPECT_TRUE(CloseCodeAllowed(ok)) << ok;
  }
  for (const std::uint16_t bad : {0, 999, 1004, 1005, 1006, 1014, 1015, 2000, 2999, 5000, 65535}) {
    EXPECT_FALSE(CloseCodeAllowed(bad)) << bad;
  }
}

// A connection holds a place among the unfinished from its accept until its
// WebSocket upgrade; with the address's places taken the next is closed at
// once, before it is read from.
TEST_F(WebListener, UnfinishedConnectionsHoldAPlaceUntilTheUpgrade) {
  // At most 2 unfinished connections for one address; the 0 sets no limit on the total.
  net::PendingLimit pending(2, 0);
  Options o = options();
  o.pending = &pending;
  const auto port = start(std::move(o));
  asio::io_context io;
  std::vector<std::unique_ptr<TcpWs>> players;
  // Three players against two places: the third gets in because the upgrades before it have freed
  // theirs.
  for (int i = 0; i < 3; ++i) {
    players.push_back(std::make_unique<TcpWs>(io, port));
    ASSERT_FALSE(players.back()->Handshake(port));  // each gives its place back
  }
  const auto connect = [&] {
    auto s = std::make_unique<tcp::socket>(io);
    s->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    return s;
  };
  // These two send nothing and so keep their places. They must connect before the third, which is
  // to find none left.
  const auto idle1 = connect();
  const auto idle2 = connect();
  const auto refused = connect();
  char byte = 0;
  beast::error_code ec;
  // Blocks until the server closes. Once it returns, both idle connections have been accepted and
  // the refused one holds no place, so the count below is settled.
  refused->read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_EQ(pending.Count("127.0.0.1"), 2);
  EXPECT_TRUE(waitForLog("Web connection refused, 2 unfinished from this address: 127.0.0.1:"));
  // The players were never in the way, nor are they now.
  players.front()->ws.write(asio::buffer(std::string_view("still here")));
  EXPECT_EQ(players.front()->Read(ec), "echo:still here");
}

// With every place of all taken, newcomers from any address are refused, and
// a flood of them from many addresses is still one line.
TEST_F(WebListener, AFullTotalRefusesEveryAddressWithOneLine) {
  // The limits the other way round: none for a single address, 2 for all together.
  net::PendingLimit pending(0, 2);
  Options o = options();
  o.pending = &pending;
  const auto port = start(std::move(o));
  asio::io_context io;
  const auto connect = [&](const char* from) {
    auto s = std::make_unique<tcp::socket>(io);
    s->open(tcp::v4());
    s->bind(tcp::endpoint(asio::ip::make_address(from), 0));
    s->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    return s;
  };
  const auto held1 = connect("127.0.0.1");
  const auto held2 = connect("127.0.0.2");
  // Each refusal is awaited before the next connection is made, so the one line logged is sure to
  // name 127.0.0.3.
  for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
    const auto refused = connect(from);
    char byte = 0;
    beast::error_code ec;
    refused->read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof) << from;
  }
  EXPECT_TRUE(waitForLog("Web connection refused, 2 unfinished connections: 127.0.0.3:"));
  const auto lines = log_.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("Web connection refused, "); }),
            1);
}

TEST_F(WebListener, WebSocketCaps) {
  Options o = options();
  o.limits.messageBytes = 600;
  o.limits.messageBurst = 3;
  // So slow that the burst of 3 is not refilled during the test, and a fourth message breaks the
  // limit.
  o.limits.messagesPerSecond = 0.001;
  const auto port = start(std::move(o));
  struct Case {
    std::string name;
    std::vector<std::string> messages;  // sent in turn, as text
    websocket::close_code code;
    std::size_t fragment = 0;  // frames of at most this many bytes; 0: one frame a message
  };
  // 601 is one byte over the limit. In fragments of 200 no frame comes near 600, so the case
  // passes only if the sizes are added up over the message. The byte ff cannot occur in UTF-8, and
  // the four short messages are one more than the burst.
  const Case cases[] = {
      {"too big", {std::string(601, 'x')}, websocket::close_code::too_big},
      {"too big in fragments", {std::string(601, 'x')}, websocket::close_code::too_big, 200},
      {"not UTF-8", {"caf\xff"}, websocket::close_code::bad_payload},
      {"too fast", {"1", "2", "3", "4"}, websocket::close_code::policy_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    TcpWs client(io, port);
    ASSERT_FALSE(client.Handshake(port));
    client.ws.text(true);
    client.ws.auto_fragment(c.fragment > 0);
    // With auto_fragment on, the write buffer's size sets how large a frame can get.
    if (c.fragment > 0) client.ws.write_buffer_bytes(c.fragment);
    beast::error_code ec;
    // The writes do not wait for the echoes; those are read after the loop, until the server's
    // close frame ends the reading.
    for (const auto& m : c.messages) {
      client.ws.write(asio::buffer(m), ec);
      if (ec) break;
    }
    while (!ec) client.Read(ec);  // echoes of the messages within the caps
    EXPECT_EQ(ec, websocket::error::closed) << ec.message();
    EXPECT_EQ(client.ws.reason().code, static_cast<std::uint16_t>(c.code));
  }
  // A message of exactly the limit passes.
  asio::io_context io;
  TcpWs client(io, port);
  ASSERT_FALSE(client.Handshake(port));
  client.ws.write(asio::buffer(std::string(600, 'y')));
  beast::error_code ec;
  // 600 bytes and the five of "echo:".
  EXPECT_EQ(client.Read(ec).size(), 605u);
  // The four cases above have ended, while the client here is still connected. Sessions can end in
  // any order, so the rate error is searched for among them.
  const auto endings = sessions_.WaitEndings(4);
  EXPECT_NE(std::find(endings.begin(), endings.end(), make_error_code(Error::kMessageRate)), endings.end());
  EXPECT_EQ(make_error_code(Error::kMessageRate).message(), "message rate exceeded");
}

TEST_F(WebListener, HandshakeRefusals) {
  Options o = options();
  o.origins = {"https://play.example.org"};
  const auto port = start(std::move(o));
  struct Case {
    std::string request;
    int status;
  };
  // The first three are let in for different reasons: an origin on the list, no origin at all, and
  // the origin of the listener's own page, which need not be listed.
  const Case cases[] = {
      {Upgrade(port, "Origin: https://play.example.org\r\n"), 101},
      {Upgrade(port), 101},                                                               // not a browser
      {Upgrade(port, "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n"), 101},  // the page's own
      {Upgrade(port, "Origin: https://evil.example\r\n"), 403},
      {Get(port, "/ws"), 426},  // a plain request for the WebSocket's address
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto r = Exchange(port, c.request);
    EXPECT_EQ(r.status, c.status) << r.raw;
  }
  EXPECT_TRUE(logged("Web socket refused, origin \"https://evil.example\" not allowed: 127.0.0.1:"));
}

TEST_F(WebListener, WithoutSessionsTheEndpointIsUnavailable) {
  Options o = options();
  o.sessions = nullptr;
  const auto port = start(std::move(o));
  EXPECT_EQ(Exchange(port, Upgrade(port)).status, 503);
  // The origin is still checked first.
  EXPECT_EQ(Exchange(port, Upgrade(port, "Origin: https://evil.example\r\n")).status, 403);
}

TEST_F(WebListener, ForwardedClientAddress) {
  Options o = options();
  o.proxies = {"127.0.0.1"};
  const auto port = start(std::move(o));
  const auto r = Exchange(port, Upgrade(port, "X-Forwarded-For: 203.0.113.9\r\n"));
  EXPECT_EQ(r.status, 101);
  sessions_.WaitEnding();  // the client has gone; the session saw it first
  std::lock_guard lock(sessions_.mu);
  ASSERT_EQ(sessions_.remoteAddrs.size(), 1u);
  // The forwarded client comes first, then the proxy's own address and port, so a session's
  // address shows both.
  EXPECT_EQ(sessions_.remoteAddrs[0].rfind("203.0.113.9 via 127.0.0.1:", 0), 0u) << sessions_.remoteAddrs[0];
}

TEST_F(WebListener, MetricsOnlyForAllowedClients) {
  metrics::Counter hits;
  metrics::Registry registry;
  registry.Add("test_hits_total", "Hits.", hits);
  hits.Add(3);
  struct Case {
    std::vector<std::string> metricsFrom, proxies;
    std::string headers;
    int status;
  };
  const Case cases[] = {
      {{}, {}, "", 200},  // loopback
      // A forwarded request from a peer that is no trusted proxy: the client is unknown.
      {{}, {}, "X-Forwarded-For: 127.0.0.1\r\n", 403},
      {{}, {"127.0.0.1"}, "X-Forwarded-For: 203.0.113.9\r\n", 403},
      {{"203.0.113.0/24"}, {"127.0.0.1"}, "X-Forwarded-For: 203.0.113.9\r\n", 200},
      {{"203.0.113.0/24"}, {"127.0.0.1"}, "X-Forwarded-For: garbage\r\n", 403},
  };
  // A fresh listener for each case, since the rules are part of the options; the registry is
  // shared, and its count stays at 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    Options o = options();
    o.metrics = &registry;
    o.metricsFrom = c.metricsFrom;
    o.proxies = c.proxies;
    const auto port = start(std::move(o));
    auto r = Exchange(port, Get(port, "/metrics", c.headers));
    EXPECT_EQ(r.status, c.status);
    if (r.status == 200) {
      EXPECT_EQ(r.fields["content-type"], "text/plain; version=0.0.4; charset=utf-8");
      EXPECT_EQ(webtest::ParseMetrics(r.body)["test_hits_total"], 3);
    }
  }
  const auto port = start([&] {
    Options o = options();
    o.metrics = nullptr;
    return o;
  }());
  // Without a registry the path is like any other unknown name, even for a loopback client.
  EXPECT_EQ(Exchange(port, Get(port, "/metrics")).status, 404);
}

// Adds a self-signed cert.pem and key.pem to the temporary folder. The base SetUp has to run
// first, as it creates that folder.
class WebTls : public WebListener {
 protected:
  void SetUp() override {
    WebListener::SetUp();
    ASSERT_TRUE(webtest::MakeSelfSignedCertificate(dir_));
  }
  // Unusable files would give a null tls, which is marked as a failure here, where the cause is
  // still plain to see.
  Options tlsOptions() {
    Options o = options();
    o.tls = tls::Renewable::FromFiles((dir_ / "cert.pem").string(), (dir_ / "key.pem").string(), "test listener");
    EXPECT_NE(o.tls, nullptr);
    return o;
  }
};

TEST_F(WebTls, HttpsAndWss) {
  const auto port = start(tlsOptions());
  EXPECT_TRUE(logged("Accepting web connections on: https://127.0.0.1:"));
  auto client = webtest::ClientTls();
  const auto r = Exchange(port, Get(port, "/"), client.get());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<!doctype html><title>t</title>");

  // The helper from webtest, not the template above that shares its name. Its Handshake returns
  // the HTTP status, so 101 means success.
  webtest::WsClient c(port, client.get());
  ASSERT_EQ(c.Handshake(), 101);
  EXPECT_EQ(c.Subprotocol(), "terminal.mudstandards.org");
  c.Send("look");
  EXPECT_EQ(c.Read(), "echo:look");
  c.Close();
  EXPECT_EQ(c.CloseCode(), 1000);
  EXPECT_EQ(sessions_.WaitEnding(), std::error_code(net::ErrorCode(asio::error::eof)));
}

TEST_F(WebTls, UnusableFilesAreLoggedAndRefused) {
  // A second, valid pair under the names other-cert.pem and other-key.pem; its key serves for the
  // mismatch case.
  ASSERT_TRUE(webtest::MakeSelfSignedCertificate(dir_, "other-"));
  std::ofstream(dir_ / "garbage.pem") << "not a certificate";
  const std::string d = dir_.string() + "/";
  struct Case {
    std::string cert, key, log;
  };
  const Case cases[] = {
      {d + "missing.pem", d + "key.pem",
       "TLS certificate " + d + "missing.pem cannot be read: No such file or directory; the test listener stays off"},
      {d + "cert.pem", d + "missing.pem",
       "TLS key " + d + "missing.pem cannot be read: No such file or directory; the test listener stays off"},
      {d + "garbage.pem", d + "key.pem", "TLS certificate " + d + "garbage.pem cannot be used: "},
      {d + "cert.pem", d + "garbage.pem", "TLS key " + d + "garbage.pem cannot be used: "},
      {d + "cert.pem", d + "other-key.pem",
       "TLS key " + d + "other-key.pem does not belong to certificate " + d + "cert.pem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    // Cleared for each case, so that the check for exactly one line counts this attempt alone.
    log_.Clear();
    EXPECT_EQ(tls::NewServerContext(c.cert, c.key, "test listener"), nullptr);
    const auto lines = log_.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // Compared as a prefix, because some of the expected texts stop where the detailed reason
    // begins.
    EXPECT_EQ(lines[0].rfind(c.log, 0), 0u) << lines[0];
  }
}

// A reload renews the context from the same files: unchanged files keep it,
// new ones replace it for the connections to come, and files that cannot be
// used keep the one there is. A served connection keeps its own throughout.
TEST_F(WebTls, RenewingTheCertificate) {
  ASSERT_TRUE(webtest::MakeSelfSignedCertificate(dir_, "other-"));
  const auto renewable =
      tls::Renewable::FromFiles((dir_ / "cert.pem").string(), (dir_ / "key.pem").string(), "test listener");
  ASSERT_NE(renewable, nullptr);
  // Kept for comparison: Current() still equal to it means that the context was not replaced.
  const auto first = renewable->Current();
  EXPECT_EQ(renewable->Renew(), "The test listener's TLS certificate and key are unchanged.");
  EXPECT_EQ(renewable->Current(), first);

  // Swaps the certificate alone, leaving the pair mismatched, as a reload in the middle of a
  // renewal would find it.
  fs::copy_file(dir_ / "other-cert.pem", dir_ / "cert.pem", fs::copy_options::overwrite_existing);
  log_.Clear();
  // Half renewed: the old key does not belong to the new certificate.
  EXPECT_EQ(renewable->Renew().rfind("TLS key " + (dir_ / "key.pem").string() + " does not belong to certificate", 0),
            0u);
  EXPECT_EQ(renewable->Current(), first);
  ASSERT_EQ(log_.Lines().size(), 1u);
  EXPECT_NE(log_.Lines()[0].find("; the test listener keeps the certificate it has"), std::string::npos);

  // Completes the pair, and the same object that refused a moment ago now takes it: a failed Renew
  // does not rule out a later one.
  fs::copy_file(dir_ / "other-key.pem", dir_ / "key.pem", fs::copy_options::overwrite_existing);
  EXPECT_EQ(renewable->Renew(), "The test listener uses the new TLS certificate for new connections.");
  EXPECT_NE(renewable->Current(), first);
  EXPECT_TRUE(logged("read again: new connections of the test listener use them"));

  Options o = options();
  o.tls = renewable;
  const auto port = start(std::move(o));
  auto client = webtest::ClientTls();
  EXPECT_EQ(Exchange(port, Get(port, "/"), client.get()).status, 200);
}

TEST_F(WebTls, OldProtocolsAndPlainTextAreRefused) {
  const auto port = start(tlsOptions());
  // A client that offers nothing newer than TLS 1.1.
  auto old = webtest::ClientTls(TLS1_1_VERSION);
  const auto r = Exchange(port, Get(port, "/"), old.get());
  // Status 0 means that no HTTP answer came; raw then tells why.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.raw.rfind("handshake failed", 0), 0u) << r.raw;
  EXPECT_TRUE(waitForLog("Web TLS handshake failed"));
  EXPECT_EQ(Exchange(port, Get(port, "/")).status, 0);  // plain HTTP gets no answer
}

// With plain HTTP beside HTTPS, the first byte tells which a client speaks.
// Over plain HTTP pages are sent on to HTTPS and the WebSocket is refused, so
// that nothing a browser types crosses in the clear; /metrics is served under
// its own rule, for a scraper written for HTTP.
TEST_F(WebTls, PlainHttpBesideHttpsOnOnePort) {
  metrics::Counter hits;
  metrics::Registry registry;
  registry.Add("test_hits_total", "Hits.", hits);
  Options o = tlsOptions();
  o.plainBesideTls = true;
  o.metrics = &registry;
  const auto port = start(std::move(o));
  const std::string https = "https://127.0.0.1:" + std::to_string(port);
  EXPECT_TRUE(logged("Accepting web connections on: " + https + " (and plain HTTP, sent on to HTTPS)"));

  struct Case {
    std::string request;
    int status;
    std::string location;
  };
  // A redirect keeps the path and the query, and needs a Host to build its target from. Methods
  // are checked before redirecting, so POST gets 405. A forwarded request for /metrics from a peer
  // that is no trusted proxy is refused, as on a plain listener.
  const Case cases[] = {
      {Get(port, "/"), 301, https + "/"},
      {Get(port, "/style.css?v=2", "", "HEAD"), 301, https + "/style.css?v=2"},
      {"GET / HTTP/1.0\r\n\r\n", 400, ""},  // no Host to send it to
      {Get(port, "/", "Content-Length: 0\r\n", "POST"), 405, ""},
      {Get(port, "/metrics"), 200, ""},
      {Get(port, "/metrics", "X-Forwarded-For: 127.0.0.1\r\n"), 403, ""},
      {Upgrade(port), 403, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto r = Exchange(port, c.request);
    EXPECT_EQ(r.status, c.status) << r.raw;
    // Cases without a redirect expect "", which is what looking up an absent field gives.
    EXPECT_EQ(r.fields["location"], c.location);
    EXPECT_EQ(r.body.find("<!doctype"), std::string::npos);  // never the page itself
  }
  EXPECT_TRUE(logged("Web socket refused, not over TLS: 127.0.0.1:"));
  // Kept alive as any plain connection is.
  const std::string all = converse(port,
                                   "GET / HTTP/1.1\r\nHost: h\r\n\r\nGET /x HTTP/1.1\r\nHost: h\r\n"
                                   "Connection: close\r\n\r\n");
  // Two redirects on one connection: the first leaves it open, and the second closes it as asked.
  EXPECT_EQ(count(all, "HTTP/1.1 301 Moved Permanently"), 2u) << all;
  EXPECT_EQ(count(all, "Location: https://h/x\r\n"), 1u) << all;

  // HTTPS and WSS on the same port as ever, with a ClientHello longer than the
  // bytes the first read took.
  auto client = webtest::ClientTls();
  auto r = Exchange(port, Get(port, "/"), client.get());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<!doctype html><title>t</title>");
  auto longHello = webtest::ClientTls();
  std::string protocols;
  // Builds the ALPN wire format, a length byte before each name: 40 names of 100 bytes make 4040
  // bytes, which all travel in the ClientHello.
  for (int i = 0; i < 40; ++i) protocols += std::string(1, char(100)) + std::string(100, char('a' + i % 26));
  // SSL_CTX_set_alpn_protos returns 0 on success, unlike most OpenSSL calls.
  ASSERT_EQ(
      SSL_CTX_set_alpn_protos(longHello->native_handle(), reinterpret_cast<const unsigned char*>(protocols.data()),
                              static_cast<unsigned>(protocols.size())),
      0);
  EXPECT_EQ(Exchange(port, Get(port, "/style.css"), longHello.get()).status, 200);
  webtest::WsClient ws(port, client.get());
  // The argument is the Origin to send, here that of the listener's own page.
  ASSERT_EQ(ws.Handshake(https), 101);
  ws.Send("look");
  EXPECT_EQ(ws.Read(), "echo:look");
  ws.Close();
  EXPECT_EQ(sessions_.WaitEnding(), std::error_code(net::ErrorCode(asio::error::eof)));
}

// A trusted proxy answers for the browser's side of the connection (it
// speaks TLS there itself): its plain HTTP is served in full, the origin check
// included. Anyone else is still sent on.
TEST_F(WebTls, PlainHttpFromATrustedProxyIsServedInFull) {
  Options o = tlsOptions();
  o.plainBesideTls = true;
  o.proxies = {"127.0.0.1"};
  const auto port = start(std::move(o));
  auto r = Exchange(port, Get(port, "/", "X-Forwarded-For: 203.0.113.9\r\n"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<!doctype html><title>t</title>");
  EXPECT_EQ(Exchange(port, Get(port, "/"), nullptr, 20s, "127.0.0.2").status, 301);

  webtest::WsClient proxied(port);
  // The origin says https although this connection is plain: it is the browser's view of the page,
  // with TLS ending at the proxy.
  ASSERT_EQ(proxied.Handshake("https://127.0.0.1:" + std::to_string(port)), 101);
  proxied.Send("look");
  EXPECT_EQ(proxied.Read(), "echo:look");
  webtest::WsClient foreign(port);
  EXPECT_EQ(foreign.Handshake("https://evil.example"), 403);
  webtest::WsClient direct(port, nullptr, "127.0.0.2");
  // The origin is the right one, so the refusal comes from the plain connection of a peer that is
  // not the proxy.
  EXPECT_EQ(direct.Handshake("https://127.0.0.1:" + std::to_string(port)), 403);
}

// A connection that never says a word is closed once the handshake's time is
// up, unlogged, as a browser's spare connection is on a plain port.
TEST_F(WebTls, ASilentConnectionIsClosedQuietly) {
  Options o = tlsOptions();
  o.plainBesideTls = true;
  // The time for the handshake also covers the wait for the first byte, by which the server tells
  // TLS from plain HTTP.
  o.limits.handshakeTimeout = 200ms;
  const auto port = start(std::move(o));
  tcp::iostream idle("127.0.0.1", std::to_string(port));
  const std::string rest((std::istreambuf_iterator<char>(idle)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest, "");
  EXPECT_FALSE(logged("handshake failed"));
}

}  // namespace
}  // namespace web
