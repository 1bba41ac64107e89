/*
 * Checks the small decisions a web server makes about a request: who is asking, whether the page's
 * origin may connect, where to redirect, how fast events may come, and which file to serve under
 * which type. Larger tests put their inputs and expected results in a local table and loop over
 * it, and SCOPED_TRACE names the row in a failure. Expected strings are compared exactly, so a
 * change in wording or format breaks them. Tests share no state; only the file lookup needs a
 * fixture, which builds a folder tree on disk for each test and removes it afterwards.
 */
#include <gtest/gtest.h>
#include <limits>

#include <boost/system/error_code.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "logging/log.hpp"
#include "web/internal/address.hpp"
#include "web/internal/files.hpp"
#include "web/internal/origin.hpp"
#include "web/internal/rate.hpp"
#include "web/internal/redirect.hpp"

namespace web::internal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// make_address throws on malformed text, so a typo in a table fails the test instead of comparing
// against an empty address.
asio::ip::address ip(const char* text) { return asio::ip::make_address(text); }

TEST(AddressRange, ParseAndContains) {
  struct Case {
    const char* range;
    const char* address;
    bool contains;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.200.3.4", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.128/25", "192.168.1.200", true},
      {"192.168.1.128/25", "192.168.1.127", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"10.0.0.0/8", "::ffff:10.1.2.3", true},  // an IPv4 peer of a dual-stack socket
      {"::ffff:10.0.0.0/104", "10.9.9.9", true},
      {"::1", "::1", true},
      {"::1", "127.0.0.1", false},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"2001:db8::/127", "2001:db8::1", true},
      {"2001:db8::/127", "2001:db8::2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " " + c.address);
    const auto r = AddressRange::Parse(c.range);
    // ASSERT rather than EXPECT, because the next line dereferences r; a failure here ends the
    // test and skips the remaining rows.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->Contains(ip(c.address)), c.contains);
  }
  // The prefix may be at most 32 for IPv4 and 128 for IPv6, and must be a complete, non-negative
  // number. Host names are refused, not looked up.
  for (const char* bad : {"", "localhost", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/8x", "1.2.3.4/-1"}) {
    EXPECT_FALSE(AddressRange::Parse(bad).has_value()) << bad;
  }
}

TEST(AddressRange, ParseRangesLogsAndSkipsBadEntries) {
  // Must exist before ParseRanges runs, or the warning would not be captured.
  logging::Capture log;
  const auto ranges = ParseRanges({"10.0.0.0/8", "example.org"}, "Web.Proxies");
  EXPECT_EQ(ranges.size(), 1u);
  // Comparing the whole list also proves that the good entry logged nothing.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Invalid address in Web.Proxies: \"example.org\""});
}

TEST(IdentifyRequester, BelievesForwardedAddressesOnlyFromTrustedProxies) {
  const auto proxies = ParseRanges({"127.0.0.1", "10.0.0.0/8"}, "test");
  const asio::ip::tcp::endpoint proxy(ip("127.0.0.1"), 5555);
  const asio::ip::tcp::endpoint stranger(ip("198.51.100.7"), 6666);
  struct Case {
    asio::ip::tcp::endpoint peer;
    std::vector<std::string_view> forwarded;
    std::string text;
    bool unknown;
  };
  const Case cases[] = {
      {proxy, {}, "127.0.0.1:5555", false},
      {stranger, {}, "198.51.100.7:6666", false},
      {stranger, {"203.0.113.9"}, "198.51.100.7:6666", true},  // anyone can write the header
      {proxy, {"203.0.113.9"}, "203.0.113.9 via 127.0.0.1:5555", false},
      // A client's own header is passed on in front; only the proxies' part counts.
      {proxy, {"1.1.1.1, 203.0.113.9"}, "203.0.113.9 via 127.0.0.1:5555", false},
      // Through two trusted proxies, given as one header or as two.
      {proxy, {"203.0.113.9, 10.1.1.1"}, "203.0.113.9 via 127.0.0.1:5555", false},
      {proxy, {"203.0.113.9", "10.1.1.1"}, "203.0.113.9 via 127.0.0.1:5555", false},
      {proxy, {"2001:db8::5"}, "[2001:db8::5] via 127.0.0.1:5555", false},
      {proxy, {"not-an-address"}, "127.0.0.1:5555", true},
      {proxy, {"203.0.113.9, junk"}, "127.0.0.1:5555", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Requester got = IdentifyRequester(c.peer, c.forwarded, proxies);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.untrustedForward, c.unknown);
  }
  // The address is the client's, not the proxy's, so whatever is keyed on it tells clients behind
  // one proxy apart.
  EXPECT_EQ(IdentifyRequester(proxy, {"203.0.113.9"}, proxies).address, ip("203.0.113.9"));
}

TEST(OriginAllowed, Cases) {
  const std::vector<std::string> none;
  const std::vector<std::string> listed = {"https://play.example.org", "null"};
  struct Case {
    std::optional<std::string_view> origin;
    std::string_view host;
    // A reference, so the vectors none and listed must outlive the table.
    const std::vector<std::string>& allowed;
    bool want;
  };
  // The origin's host and port must equal the Host header, ignoring case; the scheme may differ.
  // Port 4081 against 4080 is therefore another origin, and an origin with a path is malformed and
  // matches nothing.
  const Case cases[] = {
      {std::nullopt, "x", none, true},  // not a browser
      {"http://127.0.0.1:4080", "127.0.0.1:4080", none, true},
      {"https://Play.Example.org", "play.example.org", none, true},  // TLS added by a proxy
      {"http://127.0.0.1:4081", "127.0.0.1:4080", none, false},
      {"http://evil.example", "127.0.0.1:4080", none, false},
      {"null", "127.0.0.1:4080", none, false},  // a file:// page needs "null" listed
      {"http://127.0.0.1:4080/path", "127.0.0.1:4080", none, false},
      {"http://127.0.0.1:4080", "", none, false},
      {"https://play.example.org", "127.0.0.1:4080", listed, true},
      {"HTTPS://PLAY.EXAMPLE.ORG", "127.0.0.1:4080", listed, true},
      {"null", "127.0.0.1:4080", listed, true},
      // A list adds to the page's own origin.
      {"http://127.0.0.1:4080", "127.0.0.1:4080", listed, true},
      {"http://evil.example", "127.0.0.1:4080", listed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.origin.value_or("(none)")) + " at " + std::string(c.host));
    EXPECT_EQ(OriginAllowed(c.origin, c.host, c.allowed), c.want);
  }
}

TEST(HttpsLocation, Cases) {
  struct Case {
    std::string_view host, target;
    std::optional<std::string> want;
  };
  // The host is copied into the redirect with its port, so one holding a slash, an @ or a space
  // yields no location: such text could change which site the URL names. A target that is not a
  // plain path becomes "/".
  const Case cases[] = {
      {"127.0.0.1:4080", "/", "https://127.0.0.1:4080/"},
      {"mud.example.org", "/app.js?v=2", "https://mud.example.org/app.js?v=2"},
      {"[::1]:4080", "/", "https://[::1]:4080/"},
      {"mud.example.org", "http://elsewhere.example/x", "https://mud.example.org/"},  // absolute form
      {"mud.example.org", "*", "https://mud.example.org/"},
      {"mud.example.org", "", "https://mud.example.org/"},
      {"", "/", std::nullopt},  // HTTP/1.0 without Host
      {"evil.example/path", "/", std::nullopt},
      {"mud.example.org@evil.example", "/", std::nullopt},
      {"mud example", "/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + std::string(c.target));
    EXPECT_EQ(HttpsLocation(c.host, c.target), c.want);
  }
}

TEST(RateLimit, BurstThenSustainedRate) {
  const RateLimit::Clock::time_point t0{};
  // Two tokens a second, at most three held, and full at the start: three calls pass at t0 and the
  // fourth fails.
  RateLimit r(2, 3, t0);
  EXPECT_TRUE(r.Take(t0) && r.Take(t0) && r.Take(t0));
  EXPECT_FALSE(r.Take(t0));
  EXPECT_TRUE(r.Take(t0 + 500ms));  // one token back after half a second at 2/s
  EXPECT_FALSE(r.Take(t0 + 500ms));
  // An hour at 2/s would earn 7200 tokens, yet only three calls pass.
  EXPECT_TRUE(r.Take(t0 + 1h) && r.Take(t0 + 1h) && r.Take(t0 + 1h));  // refills only to the burst
  EXPECT_FALSE(r.Take(t0 + 1h));
  // No cap at all: every event passes, however many come at one instant.
  RateLimit unlimited(std::numeric_limits<double>::infinity(), 1, t0);
  // No time passes between these calls, and infinity times zero is NaN, so this also covers a
  // refill computed from rate and elapsed time.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(unlimited.Take(t0)) << i;
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random suffix keeps test processes running side by side out of each other's folders.
    dir_ = fs::temp_directory_path() / ("hearth-web-files-" + std::to_string(rd()));
    // Has to come before the writes, since ofstream does not create missing folders.
    fs::create_directories(dir_ / "www/sub");
    write("www/index.html");
    write("www/style.css");
    write("www/sub/app.js");
    write("www/.hidden");
    write("www/a b.txt");
    // Lies beside www, not in it: the target that the escaping paths and the link try to reach.
    write("secret.txt");
    fs::create_symlink(dir_ / "secret.txt", dir_ / "www/link");
    fs::create_symlink(dir_ / "www/style.css", dir_ / "www/inside-link.css");
    // Resolved because the temporary folder may itself be reached through a link; expected paths
    // are built on root_ and must match resolved results.
    root_ = fs::canonical(dir_ / "www");
  }
  // remove_all deletes links themselves and does not follow them.
  void TearDown() override { fs::remove_all(dir_); }
  void write(const char* p) { std::ofstream(dir_ / p) << p; }

  fs::path dir_;
  fs::path root_;
};

TEST_F(Files, ResolveFileKeepsInsideTheFolder) {
  struct Case {
    std::string_view path;
    std::optional<std::string> want;  // relative to the folder
  };
  // Escapes count in decoded form: "/sub%2f..%2f..%2fsecret.txt" becomes "/sub/../../secret.txt"
  // and is refused. The hidden file and the link's target do exist, so those refusals do not come
  // from a missing file.
  const Case cases[] = {
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/sub/app.js", "sub/app.js"},
      {"/a%20b.txt", "a b.txt"},
      {"/inside-link.css", "style.css"},
      {"/missing.html", std::nullopt},
      {"/sub", std::nullopt},  // a folder
      {"/sub/", std::nullopt},
      {"//index.html", std::nullopt},
      {"/../secret.txt", std::nullopt},
      {"/sub/../../secret.txt", std::nullopt},
      {"/%2e%2e/secret.txt", std::nullopt},
      {"/sub%2f..%2f..%2fsecret.txt", std::nullopt},
      {"/sub/..%5c..%5csecret.txt", std::nullopt},
      {"/.hidden", std::nullopt},
      {"/link", std::nullopt},  // a link that leads out
      {"/index.html%00.png", std::nullopt},
      {"/bad%zz", std::nullopt},
      {"/bad%2", std::nullopt},
      {"index.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    const auto got = ResolveFile(root_, c.path);
    if (c.want) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, root_ / *c.want);
    } else {
      // The message dereferences got only when the check fails, which is when it holds a value.
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
}

// Only a file that went away is "not found"; the page file the server could not
// open for want of descriptors is busy, and the codes come as the file layer
// gives them (its own error type, from errno).
TEST(ClassifyOpenFailure, ByCause) {
  struct Case {
    int error;
    OpenFailure want;
  };
  const Case cases[] = {
      {ENOENT, OpenFailure::kGone},   {ENOTDIR, OpenFailure::kGone}, {EMFILE, OpenFailure::kBusy},
      {ENFILE, OpenFailure::kBusy},   {ENOMEM, OpenFailure::kBusy},  {ENOBUFS, OpenFailure::kBusy},
      {EACCES, OpenFailure::kBroken}, {EIO, OpenFailure::kBroken},   {ELOOP, OpenFailure::kBroken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    EXPECT_EQ(ClassifyOpenFailure(boost::system::error_code(c.error, boost::system::system_category())), c.want);
    // The same errno value in another error type and category must classify alike.
    EXPECT_EQ(ClassifyOpenFailure(std::error_code(c.error, std::generic_category())), c.want);
  }
}

TEST(ContentType, ByExtension) {
  EXPECT_EQ(ContentType("index.html"), "text/html; charset=utf-8");
  // The extension is matched without regard to case, and the folder part plays no role.
  EXPECT_EQ(ContentType("a/STYLE.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(ContentType("app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentType("icon.svg"), "image/svg+xml");
  EXPECT_EQ(ContentType("font.woff2"), "font/woff2");
  // A name without an extension gets the same generic type as an unknown extension.
  EXPECT_EQ(ContentType("README"), "application/octet-stream");
  EXPECT_EQ(ContentType("data.bin"), "application/octet-stream");
}

}  // namespace
}  // namespace web::internal
