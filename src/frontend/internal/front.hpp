#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "frontend/frontend.hpp"
#include "frontend/internal/throttle.hpp"
#include "has/descriptive.hpp"
#include "has/model.hpp"
#include "locks/mutex.hpp"
#include "message/buffer.hpp"
#include "platform/wipe.hpp"

namespace frontend::internal {

// The record of one connection's front end, shared by whichever state object is
// current. The state objects live in nextFunc; they hold the record by reference,
// which is safe because the record owns them. Used by its connection's task only.
class Front : public frontend::Frontend, public has::Writer {
 public:
  Front(std::weak_ptr<has::Writer> out, Link link);
  // A front end dropped without Close still gives back its account claim, which
  // would otherwise be held until the process ends.
  ~Front() override;

  std::error_code Parse(std::span<char> line) override;
  void Close() override;
  bool LoggedIn() const override { return !account.empty(); }
  // Writes data followed by the prompt to output in one write.
  has::WriteResult Write(std::string_view data) override;

  // The trimmed input line, as text.
  std::string_view In() const { return {input.data(), input.size()}; }
  // Wipes the trimmed input line (the connection wipes the whole line later).
  void ZeroInput() { platform::Wipe(input); }
  // Called by a step that asks for a password: the line it waits for is not
  // shown as it is typed.
  void HideNextInput() { hideNext = true; }

  // Runs work on the hashing pool, then runs then on the connection's executor
  // and delivers its output. Input that arrives in between is thrown away (it
  // would meet a state that is about to change), and the player is told once
  // why. Nothing of then runs once the front end has closed. Without a way to
  // the connection (no post) both run at once, inside the current step.
  void Offload(std::function<void()> work, std::function<void()> then);

  // With Login.Throttle: whether an attempt on account must still wait after
  // earlier failures from this peer or on this account. If so the player is told
  // how long, and input is held until then (see kMaxHeldLines).
  bool MustWait(std::string_view account);
  // With Login.Throttle: the hold of a password check of account from this
  // peer, to keep until its failure, if it fails, has been counted; nothing
  // when a check of the account or from the peer is in flight already, and then
  // the player is told to wait as after a failure. Without the setting, an
  // empty hold.
  std::optional<Checks::Claim> BeginCheck(std::string_view account);
  // With Login.Throttle: counts a failed attempt on account from this peer and
  // tells the player how long to wait before the next; input is held until
  // then. Does nothing without the setting.
  void Failed(std::string_view account);

  // Makes step of the state object s the next step. The callable shares s, so a
  // step that replaces the state keeps its own object alive until it returns.
  template <class S>
  void Next(std::shared_ptr<S> s, void (S::*step)()) {
    nextFunc = [s = std::move(s), step] { ((*s).*step)(); };
  }

  std::weak_ptr<has::Writer> output;     // the connection, which owns itself
  std::unique_ptr<message::Buffer> buf;  // omitLF set; null in the game and once closed
  std::span<char> input;                 // valid during one step only
  std::function<void()> nextFunc;        // null once closed
  std::shared_ptr<has::Thing> player;    // owned; empty until login or creation
  std::string account;                   // the claim in the in-use set; empty until then
  std::error_code err;                   // the closed error once closed
  bool hideNext = false;                 // the step just run asks for hidden input
  bool inputHidden = false;              // the output has been told to hide input

 private:
  void resume(const std::function<void()>& then);
  void showOrHideInput();
  void waitFor(std::chrono::steady_clock::duration wait);
  // The body of Parse for a line that is due now.
  void step(std::span<char> line);
  // Keeps a copy of a line typed during a wait, up to kMaxHeldLines; wipes line.
  void hold(std::span<char> line);
  // Answers the held lines in order, as long as nothing makes them wait again.
  void releaseHeld();
  // Arranges for the held lines to be answered when the wait ends.
  void wakeAtEndOfWait();
  void deliver();

  Link link_;
  std::string peerHost_;  // the throttle's key for the peer; empty when unknown
  // Tells a continuation that reaches the connection's executor whether this
  // front end still exists: both run there, so the answer holds while it runs.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  bool busy_ = false;                                   // offloaded work is in flight
  bool busyNoted_ = false;                              // the player was told why input is ignored
  std::chrono::steady_clock::time_point quietUntil_{};  // input is held before this
  // Lines typed during a wait, in order, answered when it ends. Wiped as they
  // are used, and when the front end goes. Made by the first line held and
  // freed once all are answered: an empty deque still holds a block of its own.
  std::unique_ptr<std::deque<std::string>> held_;
  bool holding() const { return held_ && !held_->empty(); }
  bool heldFullNoted_ = false;  // the player was told that a line was not kept
  bool wakeArranged_ = false;   // a postAfter is on its way for the held lines
};

// The most lines held during a throttle wait: more than a player types ahead,
// and a bound on what a flood can make the server keep.
inline constexpr std::size_t kMaxHeldLines = 8;

// The account IDs (hashed form) logged in at the moment, process-wide.
struct Accounts {
  locks::Mutex mu;
  std::unordered_set<std::string> inuse GUARDED_BY(mu);
};
Accounts& InUse();

}  // namespace frontend::internal
