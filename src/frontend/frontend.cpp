#include "frontend/frontend.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cmd/cmd.hpp"
#include "config/login.hpp"
#include "config/server.hpp"
#include "frontend/internal/front.hpp"
#include "frontend/internal/names.hpp"
#include "frontend/internal/password.hpp"
#include "frontend/internal/states.hpp"
#include "frontend/internal/throttle.hpp"
#include "locks/mutex.hpp"
#include "logging/log.hpp"
#include "platform/wipe.hpp"
#include "players/players.hpp"
#include "text/unicode.hpp"

namespace frontend {

namespace {

class ClosedCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "frontend"; }
  std::string message(int) const override { return "frontend closed"; }
};

const ClosedCategory& closed() {
  static const ClosedCategory c;
  return c;
}

// The first step: the connection's first, empty line brings the greeting. With
// omitLF the greeting starts the delivery and the account prompt follows on a
// line of its own.
void greetingDisplay(internal::Front& fe) {
  fe.buf->Send(config::Server.Greeting);
  internal::NewLogin(fe);
}

// A stop between writing an account file and renaming it into place leaves the
// temporary file, which nothing reads; it is cleared before the first connection.
void removeStaleAccounts() {
  namespace fs = std::filesystem;
  std::vector<fs::path> stale;
  std::error_code ec;
  const fs::path dir = fs::path(config::Server.DataDir) / "players";
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->path().extension() == ".tmp" && !it->is_directory(kind)) stale.push_back(it->path());
  }
  for (const auto& path : stale) {
    if (fs::remove(path, ec)) {
      logging::Printf("Removed stale account file: %s", path.string());
    } else if (ec) {
      logging::Printf("Error removing stale account file: %s, %s", path.string(), ec.message());
    }
  }
}

}  // namespace

std::error_code ClosedError() { return {1, closed()}; }

std::unique_ptr<Frontend> New(std::weak_ptr<has::Writer> output, Link link) {
  return std::make_unique<internal::Front>(std::move(output), std::move(link));
}

void Init() {
  {
    auto& a = internal::InUse();
    locks::MutexLock lock(a.mu);
    a.inuse.clear();
  }
  internal::AddressThrottle().Clear();
  internal::AccountThrottle().Clear();
  removeStaleAccounts();
  const std::size_t names = internal::CharacterNames().Load(std::filesystem::path(config::Server.DataDir) / "players");
  logging::Printf("Character names in use: %d", names);
  // Made ahead, so that not even the first unknown account ID is answered
  // later than a wrong password.
  if (config::Login.Hash == config::PasswordHash::argon2id)
    internal::Hashing().Submit([] { internal::NoOnesArgon2id(); });
}

namespace internal {

Accounts& InUse() {
  static Accounts a;
  return a;
}

Front::Front(std::weak_ptr<has::Writer> out, Link link)
    : output(std::move(out)), buf(message::AcquireBuffer()), link_(std::move(link)), peerHost_(PeerHost(link_.peer)) {
  buf->SetOmitLF(true);
  nextFunc = [this] { greetingDisplay(*this); };
}

Front::~Front() { Close(); }

std::error_code Front::Parse(std::span<char> line) {
  if (err) return err;
  if (busy_) {
    platform::Wipe(line);
    if (!std::exchange(busyNoted_, true) && buf) {
      buf->Send(message::kInfo, "Please wait, your password is being checked.\n", message::kReset);
      buf->Deliver(*this);
    }
    return err;
  }
  if (quietUntil_ > throttleNow() || holding()) {
    // A line typed during a wait is answered when the wait ends, after those
    // before it: the next line must not meet the question it was not meant for.
    hold(line);
    if (quietUntil_ <= throttleNow()) releaseHeld();
    return err;
  }
  step(line);
  // A line handed to offloaded work is answered when the work is back, and so
  // is its hiding: the client is owed one line end per hidden line, not one
  // now and one then.
  if (busy_) return err;
  showOrHideInput();
  deliver();
  return err;
}

void Front::step(std::span<char> line) {
  const std::string_view whole(line.data(), line.size());
  const std::string_view trimmed = text::TrimSpace(whole);
  input = line.subspan(static_cast<std::size_t>(trimmed.data() - whole.data()), trimmed.size());
  // The running step holds its own state object: a step that replaces the state
  // or closes the front end must not destroy the object it is running on. A step
  // that sets no next step keeps the current one.
  auto current = std::move(nextFunc);
  nextFunc = nullptr;
  hideNext = false;
  if (current) current();
  if (!nextFunc && !err) {
    // The same step again waits for the same kind of line.
    nextFunc = std::move(current);
    hideNext = inputHidden;
  }
  input = {};
}

void Front::deliver() {
  if (buf && !busy_) buf->Deliver(*this);
}

void Front::hold(std::span<char> line) {
  if (!held_) held_ = std::make_unique<std::deque<std::string>>();
  if (held_->size() < kMaxHeldLines) {
    held_->emplace_back(line.data(), line.size());
  } else if (!std::exchange(heldFullNoted_, true) && buf) {
    buf->Send(message::kInfo, "You typed too much while waiting: the rest was not kept.\n", message::kReset);
    buf->Deliver(*this);
  }
  platform::Wipe(line);
  wakeAtEndOfWait();
}

void Front::wakeAtEndOfWait() {
  if (!link_.postAfter || wakeArranged_ || !holding() || err) return;
  const auto left = quietUntil_ - throttleNow();
  if (left <= decltype(left)::zero()) return;
  wakeArranged_ = true;
  link_.postAfter(left, [alive = std::weak_ptr<char>(alive_), self = this] {
    if (!alive.lock()) return;
    self->wakeArranged_ = false;
    if (self->quietUntil_ > throttleNow()) {
      self->wakeAtEndOfWait();  // the wait grew meanwhile
      return;
    }
    self->releaseHeld();
  });
}

void Front::releaseHeld() {
  while (holding() && !err && !busy_ && quietUntil_ <= throttleNow()) {
    std::string line = std::move(held_->front());
    held_->pop_front();
    step(std::span<char>(line.data(), line.size()));
    platform::Wipe(line);
    if (!busy_) {
      showOrHideInput();
      deliver();
    }
  }
  if (!holding()) {
    heldFullNoted_ = false;
    held_.reset();
  }
  // Another wait began: the rest wait for its end.
  wakeAtEndOfWait();
}

void Front::Offload(std::function<void()> work, std::function<void()> then) {
  if (!link_.post) {
    work();
    then();
    return;
  }
  busy_ = true;
  busyNoted_ = false;
  Hashing().Submit([work = std::move(work), then = std::move(then), post = link_.post,
                    alive = std::weak_ptr<char>(alive_), self = this]() mutable {
    work();
    post([then = std::move(then), alive = std::move(alive), self] {
      if (alive.lock()) self->resume(then);
    });
  });
}

void Front::resume(const std::function<void()>& then) {
  busy_ = false;
  if (err) return;
  // The line that was hidden has been dealt with; what comes next asks anew.
  hideNext = false;
  then();
  showOrHideInput();
  deliver();
  releaseHeld();
}

bool Front::MustWait(std::string_view account) {
  if (!config::Login.Throttle) return false;
  const auto now = throttleNow();
  auto wait = AccountThrottle().Wait(account, now);
  if (!peerHost_.empty()) wait = std::max(wait, AddressThrottle().Wait(peerHost_, now));
  if (wait <= decltype(wait)::zero()) return false;
  waitFor(wait);
  return true;
}

std::optional<Checks::Claim> Front::BeginCheck(std::string_view account) {
  if (!config::Login.Throttle) return Checks::Claim();
  auto claim = ChecksInFlight().TryClaim(account, peerHost_);
  // The check in flight sets at least the first delay if it fails.
  if (!claim) waitFor(Throttle::kFirstDelay);
  return claim;
}

void Front::Failed(std::string_view account) {
  if (!config::Login.Throttle) return;
  const auto now = throttleNow();
  auto wait = AccountThrottle().Fail(account, now);
  if (!peerHost_.empty()) wait = std::max(wait, AddressThrottle().Fail(peerHost_, now));
  waitFor(wait);
}

void Front::waitFor(std::chrono::steady_clock::duration wait) {
  quietUntil_ = throttleNow() + wait;
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
  buf->Send(message::kInfo, "Please wait ", std::to_string(seconds), seconds == 1 ? " second" : " seconds",
            " before you try again.\n", message::kReset);
}

// Hiding starts before the prompt that asks for a password and ends once the
// password line has been read, before the answer to it. A password followed
// by its confirmation stays hidden throughout, so the client is not told to
// switch twice in between; the output still hears of each hidden line.
void Front::showOrHideInput() {
  if (err || (!hideNext && !inputHidden)) return;
  inputHidden = hideNext;
  if (const auto out = output.lock()) out->HideInput(inputHidden);
}

has::WriteResult Front::Write(std::string_view data) {
  const auto out = output.lock();
  if (!out) return {};
  return out->WritePrompted(data);
}

void Front::Close() {
  if (err) return;
  err = ClosedError();
  if (held_) {
    for (auto& line : *held_) platform::Wipe(line);
    held_.reset();
  }
  if (player != nullptr && players::Find(player)) {
    // A player still in the world leaves it as if they had typed QUIT. That
    // takes the world's locks, so no front-end lock may be held here.
    cmd::Parse(player, "QUIT");
  }
  {
    auto& a = InUse();
    locks::MutexLock lock(a.mu);
    if (!account.empty()) a.inuse.erase(account);
  }
  message::ReleaseBuffer(std::move(buf));
  buf.reset();
  output.reset();
  nextFunc = nullptr;
  if (player != nullptr) {
    player->Free();
    player.reset();
  }
}

}  // namespace internal

}  // namespace frontend
