#include "frontend/frontend.hpp"

#include <openssl/crypto.h>

#include <string>

#include "cmd/cmd.hpp"
#include "config/config.hpp"
#include "frontend/internal/front.hpp"
#include "frontend/internal/states.hpp"
#include "stats/stats.hpp"
#include "text/unicode.hpp"

namespace frontend {

namespace {

class closedCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "frontend"; }
  std::string message(int) const override { return "frontend closed"; }
};

const closedCategory& closed() {
  static const closedCategory c;
  return c;
}

// The first step: the connection's first, empty line brings the greeting. With
// omitLF the greeting starts the delivery and the account prompt follows on a
// line of its own.
void greetingDisplay(internal::Front& fe) {
  fe.buf->Send(config::Server.Greeting);
  internal::NewLogin(fe);
}

}  // namespace

std::error_code ClosedError() { return {1, closed()}; }

std::unique_ptr<Frontend> New(std::weak_ptr<has::Writer> output) {
  return std::make_unique<internal::Front>(std::move(output));
}

void Zero(std::span<char> data) {
  if (!data.empty()) OPENSSL_cleanse(data.data(), data.size());
}

void Init() {
  auto& a = internal::InUse();
  std::lock_guard lock(a.mu);
  a.inuse.clear();
}

namespace internal {

Accounts& InUse() {
  static Accounts a;
  return a;
}

Front::Front(std::weak_ptr<has::Writer> out) : output(std::move(out)), buf(message::AcquireBuffer()) {
  buf->SetOmitLF(true);
  nextFunc = [this] { greetingDisplay(*this); };
}

Front::~Front() { Close(); }

std::error_code Front::Parse(std::span<char> line) {
  if (err) return err;
  const std::string_view whole(line.data(), line.size());
  const std::string_view trimmed = text::TrimSpace(whole);
  input = line.subspan(static_cast<std::size_t>(trimmed.data() - whole.data()), trimmed.size());
  // The running step holds its own state object: a step that replaces the state
  // or closes the front end must not destroy the object it is running on. A step
  // that sets no next step keeps the current one.
  auto step = std::move(nextFunc);
  nextFunc = nullptr;
  hideNext = false;
  if (step) step();
  if (!nextFunc && !err) {
    // The same step again waits for the same kind of line.
    nextFunc = std::move(step);
    hideNext = inputHidden;
  }
  input = {};
  showOrHideInput();
  if (buf) buf->Deliver(*this);
  return err;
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
  if (player != nullptr && stats::Find(player)) {
    // A player still in the world leaves it as if they had typed QUIT. That
    // takes the world's locks, so no front-end lock may be held here.
    cmd::Parse(player, "QUIT");
  }
  {
    auto& a = InUse();
    std::lock_guard lock(a.mu);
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
