#include "frontend/internal/states.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include "attr/attr.hpp"
#include "frontend/internal/account_file.hpp"
#include "log/log.hpp"
#include "message/buffer.hpp"
#include "text/unicode.hpp"

namespace frontend::internal {

namespace {

constexpr std::string_view kIncorrect = "Acount ID or password is incorrect.\n";

std::string errorText(std::string_view op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

void wipe(std::string& s) { OPENSSL_cleanse(s.data(), s.size()); }

// The whole file, or the error of opening or closing it. A read error ends the
// data early, as it does for every record-jar reader.
struct fileData {
  std::string data;
  std::string openError;
  std::string closeError;
};

fileData readFile(const std::string& path) {
  fileData out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.openError = errorText("open", path, errno);
    return out;
  }
  // Sized up front so that growing the text leaves no stray copies of it.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.data.reserve(static_cast<std::size_t>(st.st_size) + 1);
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.data.append(chunk, static_cast<std::size_t>(n));
  }
  OPENSSL_cleanse(chunk, sizeof chunk);
  if (::close(fd) != 0) out.closeError = errorText("close", path, errno);
  return out;
}

// Asks for an account ID and its password and logs the player in; the hub that
// every cancel and failure of the front end returns to.
class login : public std::enable_shared_from_this<login> {
 public:
  explicit login(Front& fe) : fe_(fe) {}

  void accountDisplay() {
    fe_.buf->Send("Enter your account ID or just press enter to create a new account, enter QUIT to leave the server:");
    fe_.Next(shared_from_this(), &login::accountProcess);
  }

  void accountProcess() {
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
    passwordDisplay();
  }

  void passwordDisplay() {
    fe_.buf->Send("Enter the password for your account ID or just press enter to cancel:");
    fe_.HideNextInput();
    fe_.Next(shared_from_this(), &login::passwordProcess);
  }

  void passwordProcess() {
    if (fe_.In().empty()) {
      fe_.buf->Send(message::kInfo, "Login cancelled.\n", message::kReset);
      NewLogin(fe_);
      return;
    }
    const std::string path = AccountPath(account_, ".zam").string();
    fileData file = readFile(path);
    if (!file.openError.empty()) {
      logging::Printf("Error opening account: %s", file.openError);
      fe_.ZeroInput();
      refuse(kIncorrect);
      return;
    }
    recordjar::Jar jar = recordjar::Read(file.data, "description");
    wipe(file.data);
    const bool ok = check(jar, file.closeError);
    if (!jar.empty()) {
      for (auto& [name, value] : jar[0]) {
        if (name == "PASSWORD" || name == "SALT") wipe(value);
      }
    }
    if (ok) enter(jar[1]);
  }

 private:
  // Everything from the close of the file to the claim of the account; false
  // when the player has been refused.
  bool check(recordjar::Jar& jar, const std::string& closeError) {
    if (!closeError.empty()) {
      logging::Printf("Error closing account: %s", closeError);
      fe_.ZeroInput();
      refuse(kIncorrect);
      return false;
    }
    if (jar.size() < 2) {
      logging::Printf("Account file corrupted: %s.zam", account_);
      fe_.ZeroInput();
      refuse("Sorry, there is a problem with your account, please contact the admins.\n");
      return false;
    }
    std::string salt = field(jar[0], "SALT");
    std::string want = field(jar[0], "PASSWORD");
    Digest digest = HashPassword(salt, fe_.In());
    fe_.ZeroInput();
    std::string got = EncodeBase64URL(digest);
    OPENSSL_cleanse(digest.data(), digest.size());
    const bool match = got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), got.size()) == 0;
    wipe(got);
    wipe(want);
    wipe(salt);
    if (!match) {
      logging::Printf("Password invalid for: %s.zam", account_);
      refuse(kIncorrect);
      return false;
    }
    auto& a = InUse();
    std::lock_guard lock(a.mu);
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

  void enter(const recordjar::Record& record) {
    auto player = attr::NewThing();
    player->Unmarshal(1, record);
    player->Add({attr::NewPlayer(fe_.output, has::PromptMarker)});
    fe_.player = player;
    fe_.buf->Send(message::kGood, "Welcome back ", attr::FindName(player)->NameText("Someone"), "!", message::kReset);
    NewMenu(fe_);
  }

  void refuse(std::string_view why) {
    fe_.buf->Send(message::kBad, why, message::kReset);
    NewLogin(fe_);
  }

  static std::string field(const recordjar::Record& r, const std::string& name) {
    const auto it = r.find(name);
    return it == r.end() ? std::string() : it->second;
  }

  Front& fe_;
  std::string account_;  // the hashed account ID being tried
};

}  // namespace

void NewLogin(Front& fe) { std::make_shared<login>(fe)->accountDisplay(); }

}  // namespace frontend::internal
