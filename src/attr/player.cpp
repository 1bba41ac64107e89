/*
 * Delivers output to a player's writer through a weak link, so a writer that has gone turns
 * delivery into a no-op. Both write methods get a strong handle, report a changed location, and
 * then send the text. Two locks have separate jobs: mu_ guards the writer link and locatedMu_ the
 * location last told.
 */
#include "attr/player.hpp"

#include "attr/attr.hpp"

namespace attr {

const std::shared_ptr<Player>& Player::Null() {
  static const std::shared_ptr<Player> null = std::make_shared<Player>(NullTag{});
  return null;
}

// Holds mu_ only while making the strong handle, so calls on the writer run without it and the
// writer stays alive until the caller is done.
std::shared_ptr<has::Writer> Player::writer() const {
  if (!Found()) return nullptr;
  locks::ReaderLock lock(mu_);
  return writer_.lock();
}

has::WriteResult Player::Write(std::string_view data) {
  const auto w = writer();
  if (!w) return {};
  // Comes before the text, so that the writer knows the new location by the time it gets words
  // about it.
  noteLocation(*w);
  if (style_.load() != has::PromptStyle::kMarker) return w->Write(data);
  return w->WritePrompted(data);
}

has::WriteResult Player::WritePrompted(std::string_view data) {
  const auto w = writer();
  if (!w) return {};
  noteLocation(*w);
  return w->WritePrompted(data);
}

bool Player::Supports(std::string_view package) {
  const auto w = writer();
  return w && w->Supports(package);
}

void Player::SendData(std::string_view message, std::string_view json) {
  if (const auto w = writer()) w->SendData(message, json);
}

// Every delivery to a player runs under the locks of the command that makes
// it, which cover the player's location: so this is where a move, a return
// through a door or an arrival in the world shows, whichever command caused it.
void Player::noteLocation(has::Writer& w) {
  if (!w.Supports(has::kRoomPackage)) return;
  const auto where = FindLocate(Parent())->Where();
  auto location = where ? where->Parent() : nullptr;
  {
    // Compares and records under one lock, so of two deliveries that see the same move only one
    // reports it. The lock is released before calling the writer.
    locks::MutexLock lock(locatedMu_);
    if (location == located_.lock()) return;
    located_ = location;
  }
  // Having no location is recorded but not reported.
  if (location) w.Located(location);
}

void Player::LocationChanged() {
  if (!Found()) return;
  locks::MutexLock lock(locatedMu_);
  // Forgets what was told, so the next write reports the location even if it is the same.
  located_.reset();
}

has::PromptStyle Player::SetPromptStyle(has::PromptStyle style) {
  if (!Found()) return has::PromptStyle::kNone;
  // Returns the previous style, which lets a caller restore it.
  return style_.exchange(style);
}

std::shared_ptr<has::Veto> Player::Check(std::initializer_list<std::string_view> cmds) const {
  // Looks at the first command alone; anything but JUNK passes.
  if (!Found() || cmds.size() == 0 || *cmds.begin() != "JUNK") return nullptr;
  return NewVeto("JUNK", "You can't junk " + FindName(Parent())->NameText("Someone") + "!");
}

std::shared_ptr<has::Attribute> Player::Copy() const {
  if (!Found()) return Null();
  locks::ReaderLock lock(mu_);
  // The copy writes to the same writer but has been told no location yet.
  return std::make_shared<Player>(writer_, style_.load());
}

void Player::Free() {
  if (!Found()) return;
  {
    locks::WriterLock lock(mu_);
    // From here on writer() returns an empty handle and output is dropped.
    writer_.reset();
  }
  Attribute::Free();
}

std::vector<std::string> Player::Dump() const { return {DumpFmt("%p %[1]T", object("*attr.Player"))}; }

std::shared_ptr<has::Attribute> Player::Unmarshal(std::string_view) const { return nullptr; }

std::shared_ptr<has::Player> NewPlayer(std::weak_ptr<has::Writer> writer, has::PromptStyle style) {
  return std::make_shared<Player>(std::move(writer), style);
}

std::shared_ptr<has::Player> FindPlayer(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Player>(t, Player::Null());
}

}  // namespace attr
