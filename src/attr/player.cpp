#include "attr/player.hpp"

#include "attr/attr.hpp"

namespace attr {

namespace {

constexpr std::string_view kPrompt = "\033[35m>";

}  // namespace

const std::shared_ptr<Player>& Player::Null() {
  static const std::shared_ptr<Player> null = std::make_shared<Player>(NullTag{});
  return null;
}

has::WriteResult Player::Write(std::string_view data) {
  if (!Found()) return {};
  std::shared_ptr<has::Writer> w;
  {
    std::shared_lock lock(mu_);
    w = writer_.lock();
  }
  if (!w) return {};
  if (style_.load() != has::PromptStyle::kMarker) return w->Write(data);
  std::string out;
  out.reserve(data.size() + kPrompt.size());
  out.append(data);
  out.append(kPrompt);
  return w->Write(out);
}

has::PromptStyle Player::SetPromptStyle(has::PromptStyle style) {
  if (!Found()) return has::PromptStyle::kNone;
  return style_.exchange(style);
}

std::shared_ptr<has::Veto> Player::Check(std::initializer_list<std::string_view> cmds) const {
  if (!Found() || cmds.size() == 0 || *cmds.begin() != "JUNK") return nullptr;
  return NewVeto("JUNK", "You can't junk " + FindName(Parent())->NameText("Someone") + "!");
}

std::shared_ptr<has::Attribute> Player::Copy() const {
  if (!Found()) return Null();
  std::shared_lock lock(mu_);
  return std::make_shared<Player>(writer_, style_.load());
}

void Player::Free() {
  if (!Found()) return;
  {
    std::unique_lock lock(mu_);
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
