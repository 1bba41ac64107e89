#include "frontend/internal/states.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include "attr/attr.hpp"
#include "config/config.hpp"
#include "frontend/internal/account_file.hpp"
#include "log/log.hpp"
#include "message/buffer.hpp"
#include "recordjar/encode/encode.hpp"
#include "text/unicode.hpp"

namespace frontend::internal {

namespace {

void wipe(std::string& s) { OPENSSL_cleanse(s.data(), s.size()); }

// Writes all of data to fd, makes it durable and closes fd, which is closed
// whatever happens. The error text of the first failure, or empty.
std::string writeAndClose(int fd, std::string_view data) {
  std::string failure;
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = std::strerror(errno);
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (failure.empty() && ::fsync(fd) != 0) failure = std::strerror(errno);
  if (::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
  return failure;
}

// The dialogue that makes a new account: ID, password twice, name, gender, then
// the account file. Holds the password digest until the state ends.
class account : public std::enable_shared_from_this<account> {
 public:
  explicit account(Front& fe) : fe_(fe) {}
  ~account() {
    OPENSSL_cleanse(password_.data(), password_.size());
    wipe(salt_);
  }

  void explainAccountDisplay() {
    fe_.buf->Send(
        "Your account ID can be anything you can remember: an email address, a book title, a film title, a "
        "quote. You can use upper and lower case characters, numbers and symbols. The only restriction is it "
        "has to be at least ",
        std::to_string(config::Login.AccountLength),
        " characters long.\n\nThis is NOT your character's name it is for your account ID for logging in only.\n");
    newAccountDisplay();
  }

  void newAccountDisplay() {
    fe_.buf->Send("Enter text to use for your new account ID or just press enter to cancel:");
    fe_.Next(shared_from_this(), &account::newAccountProcess);
  }

  void newPasswordDisplay() {
    fe_.buf->Send("Enter a password to use for your account ID or just press enter to cancel:");
    fe_.HideNextInput();
    fe_.Next(shared_from_this(), &account::newPasswordProcess);
  }

  void confirmPasswordDisplay() {
    fe_.buf->Send("Enter your password again to confirm or just press enter to cancel:");
    fe_.HideNextInput();
    fe_.Next(shared_from_this(), &account::confirmPasswordProcess);
  }

  void nameDisplay() {
    fe_.buf->Send("Enter a name for your character or just press enter to cancel:");
    fe_.Next(shared_from_this(), &account::nameProcess);
  }

  void genderDisplay() {
    fe_.buf->Send("Would you like ", name_, " to be male or female?");
    fe_.Next(shared_from_this(), &account::genderProcess);
  }

 private:
  void newAccountProcess() {
    const std::string_view in = fe_.In();
    if (in.empty()) return cancel();
    const auto minimum = config::Login.AccountLength;
    if (static_cast<std::int64_t>(in.size()) < minimum) {
      fe_.buf->Send(message::kBad, "Account ID is too short. Needs to be ", std::to_string(minimum),
                    " characters or longer.\n", message::kReset);
      newAccountDisplay();
      return;
    }
    account_ = HashAccount(in);
    newPasswordDisplay();
  }

  void newPasswordProcess() {
    const std::string_view in = fe_.In();
    if (in.empty()) return cancel();
    const auto minimum = config::Login.PasswordLength;
    if (static_cast<std::int64_t>(in.size()) < minimum) {
      fe_.ZeroInput();
      fe_.buf->Send(message::kBad, "Password is too short. Needs to be ", std::to_string(minimum),
                    " characters or longer.\n", message::kReset);
      newPasswordDisplay();
      return;
    }
    wipe(salt_);
    salt_ = Salt(static_cast<std::size_t>(std::max<std::int64_t>(0, config::Login.SaltLength)));
    password_ = HashPassword(salt_, in);
    fe_.ZeroInput();
    confirmPasswordDisplay();
  }

  void confirmPasswordProcess() {
    if (fe_.In().empty()) return cancel();
    Digest again = HashPassword(salt_, fe_.In());
    fe_.ZeroInput();
    const bool same = CRYPTO_memcmp(again.data(), password_.data(), again.size()) == 0;
    OPENSSL_cleanse(again.data(), again.size());
    if (same) {
      nameDisplay();
      return;
    }
    fe_.buf->Send(message::kBad, "Passwords do not match, please try again.\n", message::kReset);
    newPasswordDisplay();
  }

  void nameProcess() {
    const std::string_view in = fe_.In();
    if (in.empty()) return cancel();
    if (in.size() < 3) {
      fe_.buf->Send(message::kBad, "The name '", in, "' is too short.\n", message::kReset);
      nameDisplay();
      return;
    }
    if (!VerifyName(in)) {
      fe_.buf->Send(message::kBad,
                    "A character's name must only contain the upper or lower cased letters 'a' through 'z'. "
                    "Using other letters, such as those with accents, will make it harder for other players to "
                    "interact with you if they cannot type your character's name. \n",
                    message::kReset);
      nameDisplay();
      return;
    }
    name_ = in;
    genderDisplay();
  }

  void genderProcess() {
    const std::string in = text::Upper(fe_.In());
    if (in.empty()) return;
    if (in == "M" || in == "MALE") {
      gender_ = "MALE";
    } else if (in == "F" || in == "FEMALE") {
      gender_ = "FEMALE";
    } else {
      fe_.buf->Send(message::kBad, "Please specify male or female.\n", message::kReset);
      genderDisplay();
      return;
    }
    write();
  }

  // Stores the account. Every failure to store it is logged only and leaves the
  // gender question in place, so the next answer tries again.
  void write() {
    std::string encoded = EncodeBase64URL(password_);
    recordjar::Jar jar{HeaderRecord(account_, encoded, salt_, recordjar::encode::DateTime(std::time(nullptr))),
                       PlayerRecord(name_, gender_)};
    wipe(encoded);
    std::string data = recordjar::WriteString(jar, kFreeText);
    wipe(jar[0]["PASSWORD"]);
    wipe(jar[0]["SALT"]);
    store(data, jar[1]);
    wipe(data);
  }

  // The part of write under the mutex of the accounts: the existence test, the
  // file, the claim and the player are one step for every other front end.
  void store(std::string_view data, const recordjar::Record& playerRecord) {
    const std::string tmp = AccountPath(account_, ".tmp").string();
    const std::string path = AccountPath(account_, ".zam").string();
    auto& a = InUse();
    std::lock_guard lock(a.mu);

    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
      fe_.buf->Send(message::kBad, "The account ID you used is not available.\n", message::kReset);
      NewLogin(fe_);
      return;
    }
    const int fd = ::open(tmp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
      logging::Printf("Error creating account: %s, %s", tmp, std::strerror(errno));
      return;
    }
    if (config::Server.SetPermissions && ::fchmod(fd, 0660) != 0) {
      const int e = errno;
      ::close(fd);
      logging::Printf("Error changing account permissions: %s, %s", tmp, std::strerror(e));
      return;
    }
    // A short write or a failed flush must not be renamed into place: the
    // truncated file would stand for the account, which could never log in.
    const std::string failure = writeAndClose(fd, data);
    if (!failure.empty()) {
      logging::Printf("Error writing account: %s, %s", tmp, failure);
      ::unlink(tmp.c_str());
      return;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
      logging::Printf("Error renaming account: %s, %s, %s", tmp, path, std::strerror(errno));
      return;
    }
    logging::Printf("New account created: %s", path);
    fe_.account = account_;
    a.inuse.insert(account_);

    auto player = attr::NewThing();
    player->Unmarshal(1, playerRecord);
    player->Add({attr::NewPlayer(fe_.output, has::PromptMarker)});
    fe_.player = player;
    fe_.buf->Send(message::kGood, "Welcome ", attr::FindName(player)->NameText("Someone"), "!", message::kReset);
    NewMenu(fe_);
  }

  void cancel() {
    fe_.buf->Send(message::kInfo, "Account creation cancelled.\n", message::kReset);
    NewLogin(fe_);
  }

  Front& fe_;
  std::string account_;  // the hashed account ID
  Digest password_{};    // SHA-512 of salt_ followed by the password
  std::string salt_;
  std::string name_;  // as typed
  std::string gender_;
};

}  // namespace

void NewAccount(Front& fe) { std::make_shared<account>(fe)->explainAccountDisplay(); }

}  // namespace frontend::internal
