#include "frontend/internal/states.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "attr/attr.hpp"
#include "config/login.hpp"
#include "config/server.hpp"
#include "files/files.hpp"
#include "frontend/internal/account_file.hpp"
#include "frontend/internal/names.hpp"
#include "frontend/internal/password.hpp"
#include "locks/mutex.hpp"
#include "logging/log.hpp"
#include "message/buffer.hpp"
#include "platform/wipe.hpp"
#include "recordjar/encode/encode.hpp"
#include "text/unicode.hpp"

namespace frontend::internal {

namespace {

constexpr std::string_view kNotSaved = "Sorry, your account could not be saved just now, please try again later.\n";

// The dialogue that makes a new account: ID, password twice, name, gender, then
// the account file. Holds the password digest until the state ends.
class Account : public std::enable_shared_from_this<Account> {
 public:
  explicit Account(Front& fe) : fe_(fe) {}
  ~Account() {
    platform::Wipe(std::span(password_));
    platform::Wipe(salt_);
    platform::Wipe(hash_);
  }

  void ExplainAccountDisplay() {
    fe_.buf->Send(
        "Your account ID can be anything you can remember: an email address, a book title, a film title, a "
        "quote. You can use upper and lower case characters, numbers and symbols. The only restriction is it "
        "has to be at least ",
        std::to_string(config::Login.AccountLength),
        " characters long.\n\nThis is NOT your character's name it is for your account ID for logging in only.\n");
    NewAccountDisplay();
  }

  void NewAccountDisplay() {
    fe_.buf->Send("Enter text to use for your new account ID or just press enter to cancel:");
    fe_.Next(shared_from_this(), &Account::newAccountProcess);
  }

  void NewPasswordDisplay() {
    fe_.buf->Send("Enter a password to use for your account ID or just press enter to cancel:");
    fe_.HideNextInput();
    fe_.Next(shared_from_this(), &Account::newPasswordProcess);
  }

  void ConfirmPasswordDisplay() {
    fe_.buf->Send("Enter your password again to confirm or just press enter to cancel:");
    fe_.HideNextInput();
    fe_.Next(shared_from_this(), &Account::confirmPasswordProcess);
  }

  void NameDisplay() {
    fe_.buf->Send("Enter a name for your character or just press enter to cancel:");
    fe_.Next(shared_from_this(), &Account::nameProcess);
  }

  void GenderDisplay() {
    fe_.buf->Send("Would you like ", name_, " to be male or female?");
    fe_.Next(shared_from_this(), &Account::genderProcess);
  }

 private:
  void newAccountProcess() {
    const std::string_view in = fe_.In();
    if (in.empty()) return cancel();
    const auto minimum = config::Login.AccountLength;
    // The length is in bytes, so an accented letter in UTF-8 counts as two or more. The cast keeps
    // the comparison signed, where a negative minimum lets any length pass instead of turning into
    // a huge number.
    if (static_cast<std::int64_t>(in.size()) < minimum) {
      fe_.buf->Send(message::kBad, "Account ID is too short. Needs to be ", std::to_string(minimum),
                    " characters or longer.\n", message::kReset);
      NewAccountDisplay();
      return;
    }
    account_ = HashAccount(in);
    NewPasswordDisplay();
  }

  void newPasswordProcess() {
    const std::string_view in = fe_.In();
    if (in.empty()) return cancel();
    const auto minimum = config::Login.PasswordLength;
    if (static_cast<std::int64_t>(in.size()) < minimum) {
      fe_.ZeroInput();
      fe_.buf->Send(message::kBad, "Password is too short. Needs to be ", std::to_string(minimum),
                    " characters or longer.\n", message::kReset);
      NewPasswordDisplay();
      return;
    }
    platform::Wipe(salt_);
    // A negative setting is raised to 0, as -1 cast to std::size_t would ask for the largest size
    // there is. Each accepted first entry gets a fresh salt.
    salt_ = Salt(static_cast<std::size_t>(std::max<std::int64_t>(0, config::Login.SaltLength)));
    password_ = HashPassword(salt_, in);
    fe_.ZeroInput();
    ConfirmPasswordDisplay();
  }

  void confirmPasswordProcess() {
    if (fe_.In().empty()) return cancel();
    // The same salt_ goes in again, so equal passwords give equal digests and the two can be
    // compared without keeping the first password.
    Digest again = HashPassword(salt_, fe_.In());
    // CRYPTO_memcmp takes the same time wherever the digests differ, which an ordinary comparison
    // does not promise.
    const bool same = CRYPTO_memcmp(again.data(), password_.data(), again.size()) == 0;
    platform::Wipe(std::span(again));
    // This branch leaves before ZeroInput because hashArgon2id still has to copy the password out
    // of the input; it zeroes the input itself.
    if (same && config::Login.Hash == config::PasswordHash::argon2id) {
      hashArgon2id();
      return;
    }
    fe_.ZeroInput();
    if (same) {
      NameDisplay();
      return;
    }
    fe_.buf->Send(message::kBad, "Passwords do not match, please try again.\n", message::kReset);
    NewPasswordDisplay();
  }

  // The stored hash is made once the password is confirmed, on the hashing pool;
  // the name question follows when it is back.
  void hashArgon2id() {
    // The job may run after the input has been zeroed, so it gets its own copy, which it wipes
    // once the hash is made.
    auto password = std::make_shared<Secret>(fe_.In());
    fe_.ZeroInput();
    auto hash = std::make_shared<std::string>();
    fe_.Offload(
        [password, hash] {
          *hash = HashArgon2id(password->View());
          password->Wipe();
        },
        [self = shared_from_this(), hash] {
          // hashed copies the string into hash_, so this one can be wiped right after; self keeps
          // the dialogue alive until then.
          self->hashed(*hash);
          platform::Wipe(*hash);
        });
  }

  void hashed(const std::string& hash) {
    // An empty string stands for a failed hash. The player starts again at the first password
    // entry, not at the confirmation.
    if (hash.empty()) {
      fe_.buf->Send(message::kBad, "Sorry, your password could not be stored just now, please try again later.\n",
                    message::kReset);
      NewPasswordDisplay();
      return;
    }
    platform::Wipe(hash_);
    hash_ = hash;
    NameDisplay();
  }

  void nameProcess() {
    const std::string_view in = fe_.In();
    if (in.empty()) return cancel();
    if (in.size() < 3) {
      fe_.buf->Send(message::kBad, "The name '", in, "' is too short.\n", message::kReset);
      NameDisplay();
      return;
    }
    if (!VerifyName(in)) {
      fe_.buf->Send(message::kBad,
                    "A character's name must only contain the upper or lower cased letters 'a' through 'z'. "
                    "Using other letters, such as those with accents, will make it harder for other players to "
                    "interact with you if they cannot type your character's name. \n",
                    message::kReset);
      NameDisplay();
      return;
    }
    // Claimed now, not when the account is stored: of two players choosing the
    // same name at once, the one who did not get it hears so at this question.
    NameClaim claim(CharacterNames(), in);
    if (!claim.Held()) {
      fe_.buf->Send(message::kBad, "The name '", in,
                    ReservedName(in) ? "' cannot be used, please choose another.\n"
                                     : "' is already taken, please choose another.\n",
                    message::kReset);
      NameDisplay();
      return;
    }
    nameClaim_ = std::move(claim);
    name_ = in;
    GenderDisplay();
  }

  void genderProcess() {
    const std::string in = text::Upper(fe_.In());
    // Unlike the other questions, an empty answer does not cancel here; it returns with no message
    // and no new prompt.
    if (in.empty()) return;
    if (in == "M" || in == "MALE") {
      gender_ = "MALE";
    } else if (in == "F" || in == "FEMALE") {
      gender_ = "FEMALE";
    } else {
      fe_.buf->Send(message::kBad, "Please specify male or female.\n", message::kReset);
      GenderDisplay();
      return;
    }
    write();
  }

  // Stores the account. A failure to store it is logged and told to the player,
  // and leaves the gender question in place, so the next answer tries again.
  void write() {
    // Asked before anything is encoded or written; on a yes the gender question is put again, and
    // answering it comes back here.
    if (fe_.MustWait(account_)) {
      GenderDisplay();
      return;
    }
    const std::string created = recordjar::encode::DateTime(std::time(nullptr));
    std::string encoded = EncodeBase64URL(password_);
    // hash_ is filled only on the Argon2id path. Empty, it selects a header with PASSWORD and
    // SALT; otherwise the header carries HASH and no salt field.
    recordjar::Jar jar{
        hash_.empty() ? HeaderRecord(account_, encoded, salt_, created) : HashedHeaderRecord(account_, hash_, created),
        PlayerRecord(name_, gender_)};
    platform::Wipe(encoded);
    std::string data = recordjar::WriteString(jar, kFreeText);
    // The text now holds its own copy, so the secret fields in the header can be wiped; jar[1]
    // stays intact for store.
    for (auto& [name, value] : jar[0]) {
      if (name == "PASSWORD" || name == "SALT" || name == "HASH") platform::Wipe(value);
    }
    store(data, jar[1]);
    platform::Wipe(data);
  }

  // The part of write under the mutex of the accounts: the existence test, the
  // file, the claim and the player are one step for every other front end.
  void store(std::string_view data, const recordjar::Record& playerRecord) {
    const std::string tmp = AccountPath(account_, ".tmp").string();
    const std::string path = AccountPath(account_, ".zam").string();
    auto& a = InUse();
    locks::MutexLock lock(a.mu);

    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
      fe_.buf->Send(message::kBad, "The account ID you used is not available.\n", message::kReset);
      // Probing for existing accounts is guessing too.
      fe_.Failed(account_);
      NewLogin(fe_);
      return;
    }
    if (!stored(files::WriteFileReplacing(tmp, path, data, config::Server.SetPermissions), tmp, path)) {
      fe_.buf->Send(message::kBad, kNotSaved, message::kReset);
      GenderDisplay();
      return;
    }
    logging::Printf("New account created: %s", path);
    nameClaim_.Keep();
    fe_.account = account_;
    a.inuse.insert(account_);

    auto player = attr::NewThing();
    player->Unmarshal(1, playerRecord);
    player->Add({attr::NewPlayer(fe_.output, has::PromptStyle::kMarker)});
    fe_.player = player;
    fe_.buf->Send(message::kGood, "Welcome ", attr::FindName(player)->NameText("Someone"), "!", message::kReset);
    NewMenu(fe_);
  }

  // Logs what kept the account from being stored; false if it was not.
  static bool stored(const files::Replaced& r, const std::string& tmp, const std::string& path) {
    using Step = files::Replaced::Step;
    const std::string why = files::ErrorText(r.error);
    switch (r.failed) {
      case Step::kCreate:
        logging::Printf("Error creating account: %s, %s", tmp, why);
        return false;
      case Step::kPermissions:
        logging::Printf("Error changing account permissions: %s, %s", tmp, why);
        return false;
      case Step::kWrite:
        logging::Printf("Error writing account: %s, %s", tmp, why);
        return false;
      case Step::kRename:
        logging::Printf("Error renaming account: %s, %s, %s", tmp, path, why);
        return false;
      case Step::kDone:
        break;
    }
    // The account is in place; only whether it survives a power cut is unsure.
    if (r.syncFolderError != 0) {
      logging::Printf("Error syncing account folder: %s, %s", path, files::ErrorText(r.syncFolderError));
    }
    return true;
  }

  void cancel() {
    fe_.buf->Send(message::kInfo, "Account creation cancelled.\n", message::kReset);
    NewLogin(fe_);
  }

  Front& fe_;
  std::string account_;  // the hashed account ID
  Digest password_{};    // SHA-512 of salt_ followed by the password
  std::string hash_;     // the Argon2id hash to store, when new hashes are Argon2id
  std::string salt_;
  std::string name_;     // as typed
  NameClaim nameClaim_;  // name_'s, held until the account is stored or this state ends
  std::string gender_;
};

}  // namespace

// Ownership starts here: shared_from_this needs a shared_ptr, and once this temporary goes the
// object lives through the pointers handed to Next and Offload.
void NewAccount(Front& fe) { std::make_shared<Account>(fe)->ExplainAccountDisplay(); }

}  // namespace frontend::internal
