#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness.hpp"
#include "testing.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using webtest::Exchange;
using webtest::Get;
using webtest::Upgrade;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The web listener's port, kept free from before the configuration is written.
struct WebPort {
  webtest::ReservedPort port;
  std::uint16_t Web() const { return port.Port(); }
};

// A data directory with the shipped play page in www/ and the web listener on
// a port of its own.
struct WebData : WebPort, DataDir {
  explicit WebData(std::string_view extraSettings = "")
      : DataDir("Web.Port: " + std::to_string(Web()) + "\n" + std::string(extraSettings)) {
    fs::copy(fs::path(HEARTH_SOURCE_DIR) / "data/www", Path() / "www", fs::copy_options::recursive);
  }
};

// Takes a new player from the greeting into the world.
void enterWorld(Client& c, const std::string& name) {
  c.ReadUntil(kPrompt);
  for (const std::string& line : {std::string(), "account of " + name, std::string("the password"),
                                  std::string("the password"), name, std::string("female")}) {
    c.Line(line);
    c.ReadUntil(kPrompt);
  }
  c.Line("1");
  c.ReadUntil(kPrompt);
}

TEST(WebE2E, OffUnlessAPortIsSet) {
  DataDir data("TLS.Port: 4443\n");
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("TLS.Port 4443 is set, but telnet over TLS is not available yet"));
  for (const auto& m : server.Messages()) EXPECT_EQ(m.find("web"), std::string::npos) << m;
  Client c(server.Port());
  c.ReadUntil(kPrompt);  // players are served as ever
}

TEST(WebE2E, ServesThePageAndNothingElse) {
  WebData data;
  Server server({data.ConfigPath().string()});
  const auto port = data.Web();
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on: http://127.0.0.1:" + std::to_string(port)));
  EXPECT_TRUE(server.WaitForLine("Playing in the browser is not available yet: /ws answers 503 Service Unavailable"));

  auto r = Exchange(port, Get(port, "/"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.fields["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(r.body, readFile(data.Path() / "www/index.html"));
  for (const auto& [file, type] :
       {std::pair{"terminal.js", "text/javascript; charset=utf-8"},
        std::pair{"app.js", "text/javascript; charset=utf-8"}, std::pair{"style.css", "text/css; charset=utf-8"}}) {
    SCOPED_TRACE(file);
    r = Exchange(port, Get(port, std::string("/") + file));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.fields["content-type"], type);
    EXPECT_EQ(r.body, readFile(data.Path() / "www" / file));
  }
  // The data directory around the page stays private.
  for (const char* target : {"/nothing.html", "/../config.zam", "/%2e%2e/config.zam", "/www/index.html"}) {
    EXPECT_EQ(Exchange(port, Get(port, target)).status, 404) << target;
  }
  EXPECT_EQ(Exchange(port, Get(port, "/", "Content-Length: 0\r\n", "DELETE")).status, 405);
  r = Exchange(port, Get(port, "/", "X-Filler: " + std::string(10000, 'x') + "\r\n"));
  EXPECT_EQ(r.status, 431);
  EXPECT_TRUE(server.WaitForLine("Web request header too large, closing: 127.0.0.1:"));
}

TEST(WebE2E, WebSocketEndpointChecksTheOriginFirst) {
  WebData data("Web.Origins: https://play.example.org\n");
  Server server({data.ConfigPath().string()});
  const auto port = data.Web();
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
  const std::string own = "http://127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string headers;
    int status;
  };
  const Case cases[] = {
      {"Origin: https://evil.example\r\n", 403},
      {"Origin: null\r\n", 403},
      {"Origin: " + own + "\r\n", 503},
      {"Origin: https://play.example.org\r\n", 503},
      {"", 503},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    EXPECT_EQ(Exchange(port, Upgrade(port, c.headers)).status, c.status);
  }
  EXPECT_TRUE(server.WaitForLine("Web socket refused, origin \"https://evil.example\" not allowed: 127.0.0.1:"));
  EXPECT_EQ(Exchange(port, Get(port, "/ws")).status, 426);
}

TEST(WebE2E, MetricsShowTheServer) {
  WebData data;
  Server server({data.ConfigPath().string()});
  const auto port = data.Web();
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on:"));
  auto r = Exchange(port, Get(port, "/metrics"));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.fields["content-type"], "text/plain; version=0.0.4; charset=utf-8");
  auto m = webtest::ParseMetrics(r.body);
  EXPECT_EQ(m["hearth_players"], 0);
  EXPECT_GT(m["hearth_things"], 0);  // the void, at least
  EXPECT_GT(m["hearth_allocated_bytes"], 0);
  for (const char* name : {"hearth_events_pending", "hearth_commands_total", "hearth_command_duration_seconds_count",
                           "hearth_connections_open", "hearth_connections_refused_busy_total",
                           "hearth_received_bytes_total", "hearth_sent_bytes_total"}) {
    EXPECT_TRUE(m.count(name)) << name;
  }

  Client ann(server.Port());
  enterWorld(ann, "Ann");
  r = Exchange(port, Get(port, "/metrics"));
  m = webtest::ParseMetrics(r.body);
  EXPECT_EQ(m["hearth_players"], 1);

  // Through a proxy nobody named, the client is unknown: no figures.
  EXPECT_EQ(Exchange(port, Get(port, "/metrics", "X-Forwarded-For: 127.0.0.1\r\n")).status, 403);
  EXPECT_TRUE(server.WaitForLine("Metrics refused: 127.0.0.1:"));
}

TEST(WebE2E, HttpsWithACertificate) {
  WebData data("TLS.Certificate: tls/cert.pem\nTLS.Key: tls/key.pem\n");  // from the data directory
  fs::create_directories(data.Path() / "tls");
  ASSERT_TRUE(webtest::MakeSelfSignedCertificate(data.Path() / "tls"));
  Server server({data.ConfigPath().string()});
  const auto port = data.Web();
  ASSERT_TRUE(server.WaitForLine("Accepting web connections on: https://127.0.0.1:" + std::to_string(port)));
  auto tls = webtest::ClientTls();
  auto r = Exchange(port, Get(port, "/"), tls.get());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, readFile(data.Path() / "www/index.html"));
  EXPECT_EQ(Exchange(port, Upgrade(port), tls.get()).status, 503);
  EXPECT_EQ(Exchange(port, Get(port, "/")).status, 0);  // no plain HTTP on that port
}

TEST(WebE2E, UnusableTlsKeepsOnlyTheWebListenerOff) {
  struct Case {
    std::string settings;
    std::string log;
  };
  const Case cases[] = {
      {"TLS.Certificate: missing.pem\nTLS.Key: missing-key.pem\n", "missing.pem cannot be read: No such file"},
      {"TLS.Certificate: cert.pem\n", "TLS.Certificate is set but TLS.Key is not; the web listener stays off"},
      {"TLS.Key: key.pem\n", "TLS.Key is set but TLS.Certificate is not; the web listener stays off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    WebData data(c.settings);
    Server server({data.ConfigPath().string()});
    EXPECT_TRUE(server.WaitForLine(c.log));
    Client player(server.Port());
    player.ReadUntil(kPrompt);
    for (const auto& m : server.Messages()) EXPECT_EQ(m.find("Accepting web connections"), std::string::npos);
    EXPECT_EQ(Exchange(data.Web(), Get(data.Web(), "/")).status, 0);
  }
}

}  // namespace
}  // namespace e2e
