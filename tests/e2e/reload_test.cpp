#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "testing.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kShifts = "The world shifts and settles around you.";
constexpr std::string_view kGone = "The place where you stood is gone; you find yourself somewhere else.";

// The hall, where everyone enters, with a lamp to carry; the yard north of it.
// With glade, the hall leads up to the woods.
std::string testZone(std::string_view hall = "A long hall with a high roof.", std::string_view hallExits = "N>YARD",
                     std::string_view more = "") {
  return "Zone: Testing Grounds\nRef: TEST\n%%\n"
         "Ref: HALL\nName: the great hall\nStart:\nExits: " +
         std::string(hallExits) + "\n" + (more.empty() ? std::string() : std::string(more) + "\n") + "\n" +
         std::string(hall) +
         "\n%%\n"
         "Ref: YARD\nName: the yard\nExits: S>HALL\n\nA muddy yard.\n%%\n"
         "Ref: LAMP\nName: a tin lamp\nAlias: LAMP\nReset: AFTER>1s\nCleanup: AFTER>10m\nLocation: HALL\n\n"
         "A dented lamp.\n%%\n";
}

// A glade below the hall, with a lantern that goes home soon after it is junked.
std::string woodsZone(std::string_view lantern = "a brass lantern") {
  return "Zone: The Woods\nRef: WOODS\n%%\n"
         "Ref: GLADE\nName: the glade\nExits:\nZonelinks: D>TEST>HALL\n\nA quiet glade.\n%%\n"
         "Ref: LANTERN\nName: " +
         std::string(lantern) +
         "\nAlias: LANTERN\nReset: AFTER>1s\nCleanup: AFTER>10m\nLocation: GLADE\n\nA lantern.\n%%\n";
}

std::string ask(Client& c, std::string_view line) {
  c.Line(line);
  return c.ReadUntil(kPrompt);
}

// What a player sees of a reload: the line, then the prompt.
std::string told(Client& c, std::string_view line) {
  std::string seen = c.ReadUntil(line);
  seen += c.ReadUntil(kPrompt);
  return seen;
}

std::unique_ptr<Server> startServer(const DataDir& data) {
  auto s = std::make_unique<Server>(std::vector<std::string>{data.ConfigPath().string()});
  EXPECT_TRUE(s->WaitForLine("Accepting connections on:"));
  return s;
}

// SIGHUP, and the first line after it that holds expect.
std::string reload(Server& s, std::string_view expect = "Reloaded the zones: ") {
  const auto before = s.Lines().size();
  s.Signal(SIGHUP);
  for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
    const auto lines = s.Messages();
    for (std::size_t i = before; i < lines.size(); ++i) {
      if (lines[i].find(expect) != std::string::npos) return lines[i];
    }
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "no line " << expect;
  return {};
}

class ReloadE2E : public ::testing::Test {
 protected:
  explicit ReloadE2E(std::string_view settings = "") : data_(settings) {}
  std::unique_ptr<Server> start() { return startServer(data_); }

  DataDir data_;
};

// Two players in a zone whose description changes and which gains an exit:
// both play on, see the new text and keep what they carry. A stray SIGUSR1 on
// the way changes nothing.
TEST_F(ReloadE2E, PlayersInAReplacedZoneStayAndSeeTheNewWorld) {
  data_.Write("zones/test.zam", testZone());
  auto server = start();
  Client ann(server->Port());
  Client bob(server->Port());
  EnterWorld(ann, "Ann");
  EnterWorld(bob, "Bob");
  ann.ReadUntil(kPrompt);  // Bob's arrival
  EXPECT_NE(ask(ann, "get lamp").find("You get a tin lamp."), std::string::npos);
  bob.ReadUntil(kPrompt);
  server->Signal(SIGUSR1);
  ASSERT_TRUE(server->WaitForLine("Received SIGUSR1: ignored"));

  data_.Write("zones/test.zam", testZone("A long hall, freshly swept.", "N>YARD E>GARDEN", "") +
                                    "Ref: GARDEN\nName: the garden\nExits: W>HALL\n\nA walled garden.\n%%\n");
  EXPECT_NE(reload(*server).find("replaced TEST; 2 players moved, 0 players sent to a start"), std::string::npos);
  for (Client* c : {&ann, &bob}) EXPECT_NE(told(*c, kShifts).find(kShifts), std::string::npos);

  const std::string look = ask(ann, "look");
  EXPECT_NE(bob.ReadUntil(kPrompt).find("Ann starts looking around."), std::string::npos);
  EXPECT_NE(look.find("A long hall, freshly swept."), std::string::npos) << look;
  EXPECT_NE(look.find("You see Bob here."), std::string::npos) << look;
  EXPECT_NE(look.find("exits north and east"), std::string::npos) << look;
  // Ann's lamp is hers, and the hall has a lamp of its new zone.
  EXPECT_NE(ask(ann, "inv").find("a tin lamp"), std::string::npos);
  bob.ReadUntil(kPrompt);  // Ann checking her gear
  EXPECT_NE(look.find("You see a tin lamp here."), std::string::npos) << look;
  const std::string garden = ask(bob, "east");
  EXPECT_NE(garden.find("A walled garden."), std::string::npos) << garden;
  EXPECT_NE(ann.ReadUntil(kPrompt).find("Bob go east"), std::string::npos);
  EXPECT_TRUE(ann.Connected() && bob.Connected());
  EXPECT_FALSE(server->Wait(0s));
}

// Players walk, take and drop things while the zone they play in is replaced
// again and again: nobody is dropped, every command is answered, and the
// server (under the sanitizers too) sees no command meet half a world.
TEST_F(ReloadE2E, CommandsGoOnThroughReloads) {
  data_.Write("zones/test.zam", testZone());
  auto server = start();
  constexpr int kPlayers = 4;
  constexpr int kReloads = 10;
  std::vector<std::unique_ptr<Client>> clients;
  for (const char* name : {"Ann", "Bob", "Cid", "Dot"}) {
    clients.push_back(std::make_unique<Client>(server->Port()));
    EnterWorld(*clients.back(), name);
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> players;
  for (int i = 0; i < kPlayers; ++i) {
    players.emplace_back([&, i] {
      Client& c = *clients[static_cast<std::size_t>(i)];
      constexpr const char* kCycle[] = {"get lamp", "north", "drop lamp", "get lamp", "south", "drop lamp", "look"};
      for (std::size_t n = 0; !stop; ++n) {
        c.Line(kCycle[n % std::size(kCycle)]);
        if (!c.TryReadUntil(kPrompt)) return;
      }
      // Whatever others' doings are still on their way, this answer comes last.
      const std::string mark = "MARK" + std::to_string(i);
      c.Line("get " + mark);
      c.ReadUntil("You see no '" + mark + "' to get.");
    });
  }
  for (int r = 0; r < kReloads; ++r) {
    data_.Write("zones/test.zam", testZone(r % 2 == 0 ? "A long hall, swept." : "A long hall, swept again."));
    reload(*server);
  }
  stop = true;
  for (auto& t : players) t.join();
  for (const auto& c : clients) EXPECT_FALSE(c->PeerClosed());
  const auto log = server->Messages();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const auto& l) { return l.starts_with("Reloaded the zones: replaced TEST"); }),
            kReloads);
}

// An edit with a mistake changes nothing: the log has every finding, the
// players hear nothing and the world is as it was.
TEST_F(ReloadE2E, ABrokenEditIsRefusedWithItsFindingsLogged) {
  data_.Write("zones/test.zam", testZone());
  auto server = start();
  Client ann(server->Port());
  const std::string before = EnterWorld(ann, "Ann");
  data_.Write("zones/test.zam", testZone("A hall that would be new.", "N>YARD W>NOWHERE"));
  reload(*server, "Reload refused: 1 error in the zone files; the world stays as it is");
  EXPECT_TRUE(
      server->WaitForLine("Reload: test.zam:7: error: exit west leads to NOWHERE, which is no location in this zone"));
  EXPECT_EQ(ann.ReadFor(300ms), "");
  const std::string look = ask(ann, "look");
  EXPECT_NE(look.find("A long hall with a high roof."), std::string::npos) << look;
  EXPECT_NE(look.find("exit you can see from here is north"), std::string::npos) << look;
}

TEST_F(ReloadE2E, APlayerWhosePlaceIsRemovedGoesToAStartAndIsTold) {
  data_.Write("zones/test.zam", testZone());
  auto server = start();
  Client ann(server->Port());
  EnterWorld(ann, "Ann");
  ask(ann, "north");
  std::string noYard = testZone("A long hall with a high roof.", "");
  noYard.erase(noYard.find("Ref: YARD"), noYard.find("Ref: LAMP") - noYard.find("Ref: YARD"));
  data_.Write("zones/test.zam", noYard);
  EXPECT_NE(reload(*server).find("0 players moved, 1 player sent to a start"), std::string::npos);
  EXPECT_NE(told(ann, kGone).find(kGone), std::string::npos);
  EXPECT_NE(ask(ann, "look").find("The great hall"), std::string::npos);
}

// One reload that replaces a zone, adds one and removes one: a player in the
// zone that goes is sent to a start, and the new zone can be walked into.
TEST_F(ReloadE2E, AZoneFileAddedAndOneRemoved) {
  data_.Write("zones/test.zam", testZone("A long hall with a high roof.", "N>YARD", "Zonelinks: U>WOODS>GLADE"));
  data_.Write("zones/woods.zam", woodsZone());
  auto server = start();
  Client ann(server->Port());
  Client bob(server->Port());
  EnterWorld(ann, "Ann");
  EnterWorld(bob, "Bob");
  ann.ReadUntil(kPrompt);
  EXPECT_NE(ask(ann, "up").find("A quiet glade."), std::string::npos);
  bob.ReadUntil(kPrompt);

  fs::remove(data_.Path() / "zones/woods.zam");
  data_.Write("zones/fields.zam",
              "Zone: Fields\nRef: FIELDS\n%%\nRef: MEADOW\nName: the meadow\nExits:\nZonelinks: S>TEST>HALL\n\n"
              "A wide meadow.\n%%\n");
  data_.Write("zones/test.zam", testZone("A long hall with a high roof.", "N>YARD", "Zonelinks: E>FIELDS>MEADOW"));
  EXPECT_NE(reload(*server).find("replaced TEST; added FIELDS; removed WOODS; 1 player moved, 1 player sent to a "
                                 "start"),
            std::string::npos);
  EXPECT_NE(told(ann, kGone).find(kGone), std::string::npos);
  EXPECT_NE(told(bob, kShifts).find(kShifts), std::string::npos);
  EXPECT_NE(ask(ann, "look").find("The great hall"), std::string::npos);
  EXPECT_NE(ask(ann, "east").find("A wide meadow."), std::string::npos);
  EXPECT_EQ(ask(ann, "up").find("glade"), std::string::npos);
}

// A lantern carried out of the woods, whose file then changes, goes home to
// the new woods when it is junked, and comes back there on its reset.
TEST_F(ReloadE2E, AThingCarriedOutOfAReloadedZoneGoesHomeToTheNewZone) {
  data_.Write("zones/test.zam", testZone("A long hall with a high roof.", "N>YARD", "Zonelinks: U>WOODS>GLADE"));
  data_.Write("zones/woods.zam", woodsZone());
  auto server = start();
  Client ann(server->Port());
  EnterWorld(ann, "Ann");
  ask(ann, "up");
  EXPECT_NE(ask(ann, "get lantern").find("You get a brass lantern."), std::string::npos);
  ask(ann, "down");

  data_.Write("zones/woods.zam", woodsZone("a copper lantern"));
  EXPECT_NE(reload(*server).find("replaced WOODS; 0 players moved"), std::string::npos);
  EXPECT_EQ(ann.ReadFor(200ms), "");  // the hall stayed as it was
  EXPECT_NE(ask(ann, "junk lantern").find("You junk a brass lantern."), std::string::npos);
  EXPECT_NE(ask(ann, "up").find("You see a copper lantern here."), std::string::npos);
  // The reset takes a second; then the brass lantern is back, in the new glade.
  told(ann, "You notice a brass lantern that you didn't see before.");
  const std::string look = ask(ann, "look");
  EXPECT_NE(look.find("a brass lantern"), std::string::npos) << look;
  EXPECT_NE(look.find("a copper lantern"), std::string::npos) << look;
}

// Settings are read at start-up only: a changed configuration file is noted,
// once for each change.
TEST_F(ReloadE2E, AChangedConfigurationFileIsNotedOnce) {
  data_.Write("zones/test.zam", testZone());
  auto server = start();
  const std::string note = "has changed since start-up; settings are read at start-up only";
  reload(*server, "Reload: no zone file has changed");
  fs::copy_file(data_.ConfigPath(), data_.Path() / "config.old");
  data_.Write("config.zam", "Server.Port: 0\nServer.Name: Renamed\n%%\n");
  reload(*server, note);
  reload(*server, "Reload: no zone file has changed");
  fs::copy_file(data_.Path() / "config.old", data_.ConfigPath(), fs::copy_options::overwrite_existing);
  reload(*server, "Reload: no zone file has changed");
  data_.Write("config.zam", "Server.Port: 0\nServer.Name: Renamed again\n%%\n");
  reload(*server, note);
  const auto log = server->Messages();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const auto& l) { return l.find(note) != std::string::npos; }), 2);
}

class ReloadCommand : public ReloadE2E {
 protected:
  ReloadCommand() : ReloadE2E("Debug.AllowReload: true\n") {}
};

TEST_F(ReloadE2E, TheCommandNeedsItsSetting) {
  data_.Write("zones/test.zam", testZone());
  auto server = start();
  Client ann(server->Port());
  EnterWorld(ann, "Ann");
  EXPECT_EQ(ask(ann, "#reload"),
            Delivered("\033[31m#RELOAD command is not available. Server not running with configuration option "
                      "Debug.AllowReload=true\n"));
  EXPECT_FALSE(server->WaitForLine("Reloading the zones", 300ms));
}

// The operator is answered at once and told the outcome when it is done.
TEST_F(ReloadCommand, TellsTheOperatorHowItWent) {
  data_.Write("zones/test.zam", testZone());
  auto server = start();
  Client ann(server->Port());
  EnterWorld(ann, "Ann");
  const std::string asked = "\033[33mReloading the zones and the TLS certificate; you will be told how it went.\n";
  EXPECT_EQ(ask(ann, "#reload"), Delivered(asked));
  EXPECT_NE(told(ann, "No zone file has changed; the world stays as it is.").find("\033[33mNo zone file"),
            std::string::npos);
  ASSERT_TRUE(server->WaitForLine("Reloading the zones (#RELOAD by Ann)"));

  data_.Write("zones/test.zam", testZone("A hall that would be new.", "N>YARD W>NOWHERE"));
  EXPECT_EQ(ask(ann, "#reload"), Delivered(asked));
  const std::string refused = told(ann, "which is no location in this zone");
  EXPECT_NE(refused.find(Wire("\033[31mReload refused: 1 error in the zone files; the world stays as it is.\n"
                              "\033[33mtest.zam:7: error: exit west leads to NOWHERE, which is no location in this "
                              "zone")),
            std::string::npos)
      << refused;

  data_.Write("zones/test.zam", testZone("A long hall, freshly swept."));
  EXPECT_EQ(ask(ann, "#reload"), Delivered(asked));
  // Ann stands in the zone: she is moved, and told both.
  const std::string done = told(ann, "Reloaded the zones: replaced TEST; 1 player moved, 0 players sent to a start.");
  EXPECT_NE(done.find(kShifts), std::string::npos) << done;
  EXPECT_NE(done.find("\033[32mReloaded the zones"), std::string::npos) << done;
  EXPECT_NE(ask(ann, "look").find("freshly swept"), std::string::npos);
}

// Two certificates, both for localhost, and what a client sees of the one it
// was given.
class Certificates : public ::testing::Test {
 protected:
  Certificates()
      : data_("TLS.Certificate: tls/cert.pem\nTLS.Key: tls/key.pem\nTLS.Port: " + std::to_string(tlsPort_.Port()) +
              "\n") {
    fs::create_directories(data_.Path() / "tls");
    made_ = webtest::MakeSelfSignedCertificate(data_.Path() / "tls") &&
            webtest::MakeSelfSignedCertificate(data_.Path() / "tls", "new");
    data_.Write("zones/test.zam", testZone());
  }
  std::unique_ptr<Server> start() { return startServer(data_); }

  // The SHA-256 of the certificate in a PEM file.
  static std::string fingerprintOf(const fs::path& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(pem.c_str(), "r"), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    return cert ? fingerprint(cert.get()) : std::string();
  }
  static std::string fingerprint(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    X509_digest(cert, EVP_sha256(), md, &n);
    return std::string(reinterpret_cast<char*>(md), n);
  }

  // A client context that takes any certificate and remembers the server's.
  std::unique_ptr<asio::ssl::context> remembering() {
    auto ctx = webtest::ClientTls();
    ctx->set_verify_mode(asio::ssl::verify_peer);
    ctx->set_verify_callback([this](bool, asio::ssl::verify_context& v) {
      if (X509_STORE_CTX_get_error_depth(v.native_handle()) == 0) {
        const std::lock_guard lock(mu_);
        seen_ = fingerprint(X509_STORE_CTX_get_current_cert(v.native_handle()));
      }
      return true;
    });
    return ctx;
  }
  std::string seen() {
    const std::lock_guard lock(mu_);
    return seen_;
  }

  webtest::ReservedPort tlsPort_;  // before data_, whose settings name it
  DataDir data_;
  bool made_ = false;
  std::mutex mu_;
  std::string seen_;  // guarded by mu_
};

// A renewed certificate is what the next TLS client gets, while a session
// begun with the old one plays on; a pair that cannot be used keeps the last.
TEST_F(Certificates, ARenewedCertificateIsSeenByNewClientsWhileOldSessionsPlayOn) {
  ASSERT_TRUE(made_);
  auto server = start();
  ASSERT_TRUE(server->WaitForLine("Accepting TLS connections on:"));
  const std::string oldPrint = fingerprintOf(data_.Path() / "tls/cert.pem");
  const std::string newPrint = fingerprintOf(data_.Path() / "tls/newcert.pem");
  ASSERT_FALSE(oldPrint.empty());
  ASSERT_NE(oldPrint, newPrint);

  auto oldContext = remembering();
  webtest::TlsClient ann(tlsPort_.Port(), *oldContext);
  ASSERT_TRUE(ann.Connected());
  EXPECT_EQ(seen(), oldPrint);
  ann.ReadUntil(kPrompt);
  for (const std::string& line : {std::string(), std::string("account of Ann"), std::string("the password"),
                                  std::string("the password"), std::string("Ann"), std::string("female")}) {
    ann.Line(line);
    ann.ReadUntil(kPrompt);
  }
  ann.Line("1");
  ann.ReadUntil(kPrompt);

  fs::copy_file(data_.Path() / "tls/newcert.pem", data_.Path() / "tls/cert.pem", fs::copy_options::overwrite_existing);
  fs::copy_file(data_.Path() / "tls/newkey.pem", data_.Path() / "tls/key.pem", fs::copy_options::overwrite_existing);
  reload(*server, "Reload: no zone file has changed");
  ASSERT_TRUE(server->WaitForLine("read again: new connections of the TLS listener use them"));

  auto newContext = remembering();
  webtest::TlsClient cid(tlsPort_.Port(), *newContext);
  ASSERT_TRUE(cid.Connected());
  EXPECT_EQ(seen(), newPrint);
  EXPECT_NE(cid.ReadUntil(kPrompt).find("Enter your account ID"), std::string::npos);
  ann.Line("look");
  EXPECT_NE(ann.ReadUntil(kPrompt).find("A long hall with a high roof."), std::string::npos);

  // A certificate that cannot be used: the listener keeps the new pair.
  data_.Write("tls/cert.pem", "not a certificate\n");
  reload(*server, "Reload: no zone file has changed");
  ASSERT_TRUE(server->WaitForLine("; the TLS listener keeps the certificate it has"));
  auto lastContext = remembering();
  webtest::TlsClient dot(tlsPort_.Port(), *lastContext);
  ASSERT_TRUE(dot.Connected());
  EXPECT_EQ(seen(), newPrint);
  ann.Line("look");
  EXPECT_NE(ann.ReadUntil(kPrompt).find("A long hall with a high roof."), std::string::npos);
}

}  // namespace
}  // namespace e2e
