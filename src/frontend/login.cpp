#include "frontend/internal/states.hpp"

#include <openssl/crypto.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "attr/attr.hpp"
#include "config/login.hpp"
#include "config/server.hpp"
#include "files/files.hpp"
#include "frontend/internal/account_file.hpp"
#include "frontend/internal/password.hpp"
#include "frontend/internal/throttle.hpp"
#include "locks/mutex.hpp"
#include "logging/log.hpp"
#include "message/buffer.hpp"
#include "platform/wipe.hpp"
#include "text/unicode.hpp"

namespace frontend::internal {

namespace {

constexpr std::string_view kIncorrect = "Acount ID or password is incorrect.\n";
// The salt of no one's SHA-512 password: an unknown ID is hashed with it.
constexpr std::string_view kNoOnesSalt = "no account has this salt: it stands in for one";

// Asks for an account ID and its password and logs the player in; the hub that
// every cancel and failure of the front end returns to.
class Login : public std::enable_shared_from_this<Login> {
 public:
  explicit Login(Front& fe) : fe_(fe) {}

  void AccountDisplay() {
    fe_.buf->Send("Enter your account ID or just press enter to create a new account, enter QUIT to leave the server:");
    fe_.Next(shared_from_this(), &Login::AccountProcess);
  }

  void AccountProcess() {
    const std::string_view in = fe_.In();
    if (in.empty()) {
      NewAccount(fe_);
      return;
    }
    if (text::Upper(in) == "QUIT") {
      fe_.Close();
      return;
    }
    account_ = HashAccount(in);
    PasswordDisplay();
  }

  void PasswordDisplay() {
    fe_.buf->Send("Enter the password for your account ID or just press enter to cancel:");
    fe_.HideNextInput();
    fe_.Next(shared_from_this(), &Login::PasswordProcess);
  }

  void PasswordProcess() {
    if (fe_.In().empty()) {
      fe_.buf->Send(message::kInfo, "Login cancelled.\n", message::kReset);
      NewLogin(fe_);
      return;
    }
    // Held until the answer: a guess on another connection meanwhile waits.
    // Taken before the throttle is asked, so that a check that ended just now
    // has counted its failure by then.
    std::optional<Checks::Claim> claim = fe_.BeginCheck(account_);
    if (!claim || fe_.MustWait(account_)) {
      fe_.ZeroInput();
      NewLogin(fe_);
      return;
    }
    const std::string path = AccountPath(account_, ".zam").string();
    files::Contents file = files::ReadFile(path);
    if (file.openError != 0) {
      logging::Printf("Error opening account: %s", files::ErrorText("open", path, file.openError));
      checkNoOne(std::move(*claim));
      return;
    }
    recordjar::Jar jar = recordjar::Read(file.data, "description");
    platform::Wipe(file.data);
    if (file.closeError != 0) {
      logging::Printf("Error closing account: %s", files::ErrorText("close", path, file.closeError));
      fe_.ZeroInput();
      wipeSecrets(jar);
      fail(kIncorrect);
      return;
    }
    if (jar.size() < 2) {
      logging::Printf("Account file corrupted: %s.zam", account_);
      fe_.ZeroInput();
      wipeSecrets(jar);
      refuse("Sorry, there is a problem with your account, please contact the admins.\n");
      return;
    }
    // An Argon2id hash, where there is one, is the account's password: the
    // SHA-512 fields of the same file are not consulted.
    std::string stored = field(jar[0], "HASH");
    if (!stored.empty()) {
      checkArgon2id(std::move(stored), std::move(jar), std::move(*claim));
    } else {
      checkSHA512(jar);
    }
  }

 private:
  // An account ID that has no account is refused only after a check of the
  // configured kind, against a hash of no one's password: answered at once,
  // it would tell a guesser which IDs exist.
  void checkNoOne(Checks::Claim claim) {
    if (config::Login.Hash == config::PasswordHash::sha512) {
      Digest digest = HashPassword(kNoOnesSalt, fe_.In());
      platform::Wipe(std::span(digest));
      fe_.ZeroInput();
      fail(kIncorrect);
      return;
    }
    auto password = std::make_shared<Secret>(fe_.In());
    fe_.ZeroInput();
    auto held = std::make_shared<Checks::Claim>(std::move(claim));
    fe_.Offload(
        [password] {
          [[maybe_unused]] const bool match = VerifyArgon2id(NoOnesArgon2id(), password->View());
          password->Wipe();
        },
        [self = shared_from_this(), held] { self->fail(kIncorrect); });
  }

  // Fast enough for the connection's own thread.
  void checkSHA512(recordjar::Jar& jar) {
    std::string salt = field(jar[0], "SALT");
    std::string want = field(jar[0], "PASSWORD");
    wipeSecrets(jar);
    Digest digest = HashPassword(salt, fe_.In());
    std::optional<Secret> upgrade;
    if (config::Login.Hash == config::PasswordHash::argon2id) upgrade.emplace(fe_.In());
    fe_.ZeroInput();
    std::string got = EncodeBase64URL(digest);
    platform::Wipe(std::span(digest));
    const bool match = got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), got.size()) == 0;
    platform::Wipe(got);
    platform::Wipe(want);
    platform::Wipe(salt);
    if (!match) {
      logging::Printf("Password invalid for: %s.zam", account_);
      fail(kIncorrect);
      return;
    }
    if (!claim()) return;
    if (upgrade) rehash(std::move(*upgrade), jar);
    enter(jar[1]);
  }

  // Tens of milliseconds: checked on the hashing pool, the answer comes back on
  // the connection.
  void checkArgon2id(std::string stored, recordjar::Jar jar, Checks::Claim claim) {
    wipeSecrets(jar);
    auto password = std::make_shared<Secret>(fe_.In());
    fe_.ZeroInput();
    auto hash = std::make_shared<std::string>(std::move(stored));
    auto match = std::make_shared<bool>(false);
    auto player = std::make_shared<recordjar::Record>(std::move(jar[1]));
    // Given back when the answer is done with, or when it is dropped unused.
    auto held = std::make_shared<Checks::Claim>(std::move(claim));
    fe_.Offload(
        [password, hash, match] {
          *match = VerifyArgon2id(*hash, password->View());
          password->Wipe();
          platform::Wipe(*hash);
        },
        [self = shared_from_this(), match, player, held] { self->checked(*match, *player); });
  }

  void checked(bool match, const recordjar::Record& player) {
    if (!match) {
      logging::Printf("Password invalid for: %s.zam", account_);
      fail(kIncorrect);
      return;
    }
    if (claim()) enter(player);
  }

  // The check and the claim of the account are one step for every other front
  // end. False when the account is in use and the player has been refused.
  bool claim() {
    auto& a = InUse();
    locks::MutexLock lock(a.mu);
    if (a.inuse.contains(account_)) {
      logging::Printf("Account already logged in: %s", account_);
      refuse(
          "Acount is already logged in. If your connection to the server was unceramoniously terminated you "
          "may need to wait a while for the account to automatically logout.\n");
      return false;
    }
    fe_.account = account_;
    a.inuse.insert(account_);
    return true;
  }

  // Replaces the SHA-512 fields of a file that just logged in by an Argon2id hash
  // of the same password, on the hashing pool; the player does not wait for it.
  // A failure leaves the old file, which still logs in.
  void rehash(Secret password, const recordjar::Jar& jar) {
    auto records = std::make_shared<recordjar::Jar>(jar);
    (*records)[0].erase("PASSWORD");
    (*records)[0].erase("SALT");
    auto secret = std::make_shared<Secret>(std::move(password));
    Hashing().Submit([secret, records, account = account_] {
      std::string hash = HashArgon2id(secret->View());
      secret->Wipe();
      if (hash.empty()) return;
      (*records)[0]["HASH"] = std::move(hash);
      std::string data = recordjar::WriteString(*records, kFreeText);
      platform::Wipe((*records)[0]["HASH"]);
      const std::string tmp = AccountPath(account, ".tmp").string();
      const std::string path = AccountPath(account, ".zam").string();
      files::Replaced r;
      {
        // Account files are written under the mutex, so two writers of one
        // account never share its temporary file.
        auto& a = InUse();
        locks::MutexLock lock(a.mu);
        r = files::WriteFileReplacing(tmp, path, data, config::Server.SetPermissions);
      }
      platform::Wipe(data);
      if (r.failed != files::Replaced::Step::kDone) {
        logging::Printf("Error rehashing account: %s, %s", path, files::ErrorText(r.error));
      } else {
        logging::Printf("Account rehashed with argon2id: %s", path);
      }
    });
  }

  void enter(const recordjar::Record& record) {
    auto player = attr::NewThing();
    player->Unmarshal(1, record);
    player->Add({attr::NewPlayer(fe_.output, has::PromptStyle::kMarker)});
    fe_.player = player;
    fe_.buf->Send(message::kGood, "Welcome back ", attr::FindName(player)->NameText("Someone"), "!", message::kReset);
    NewMenu(fe_);
  }

  void refuse(std::string_view why) {
    fe_.buf->Send(message::kBad, why, message::kReset);
    NewLogin(fe_);
  }

  // A refusal that counts as a guess: with throttling the next one waits.
  void fail(std::string_view why) {
    fe_.buf->Send(message::kBad, why, message::kReset);
    fe_.Failed(account_);
    NewLogin(fe_);
  }

  static void wipeSecrets(recordjar::Jar& jar) {
    if (jar.empty()) return;
    for (auto& [name, value] : jar[0]) {
      if (name == "PASSWORD" || name == "SALT" || name == "HASH") platform::Wipe(value);
    }
  }

  static std::string field(const recordjar::Record& r, const std::string& name) {
    const auto it = r.find(name);
    return it == r.end() ? std::string() : it->second;
  }

  Front& fe_;
  std::string account_;  // the hashed account ID being tried
};

}  // namespace

void NewLogin(Front& fe) { std::make_shared<Login>(fe)->AccountDisplay(); }

}  // namespace frontend::internal
