#pragma once

#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "has/descriptive.hpp"
#include "has/vetoes.hpp"
#include "locks/mutex.hpp"

namespace attr {

// A player's body: where the player's output goes and how it ends. Also a veto
// holder (a player cannot be junked). Thread-safe: other players' commands write
// to it while the player's own front end changes the prompt style; the base's
// mu_ guards the writer link, and the style is atomic.
class Player final : public Attribute, public has::Player, public has::Vetoes {
 public:
  Player(std::weak_ptr<has::Writer> writer, has::PromptStyle style) : writer_(std::move(writer)), style_(style) {}
  explicit Player(NullTag tag) : Attribute(tag) {}
  static const std::shared_ptr<Player>& Null();

  // Writes data, with the prompt if the style asks for it, in one call to the
  // writer. Nothing written, 0 and no error on a null Player or a gone writer.
  // A writer that takes room data first hears of a change of location.
  has::WriteResult Write(std::string_view data) override;
  // Writes data with the prompt, whatever the style.
  has::WriteResult WritePrompted(std::string_view data) override;
  bool Supports(std::string_view package) override;
  void SendData(std::string_view message, std::string_view json) override;
  has::PromptStyle SetPromptStyle(has::PromptStyle style) override;
  void LocationChanged() override;
  std::shared_ptr<has::Veto> Check(std::initializer_list<std::string_view> cmds) const override;

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  void Free() override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;

 private:
  std::shared_ptr<has::Writer> writer() const;
  // Tells w of the player's location when it differs from the one last told.
  void noteLocation(has::Writer& w);

  std::weak_ptr<has::Writer> writer_ GUARDED_BY(mu_);  // not owned: the connection owns itself
  std::atomic<has::PromptStyle> style_{has::PromptStyle::kNone};
  locks::Mutex locatedMu_;
  std::weak_ptr<has::Thing> located_ GUARDED_BY(locatedMu_);  // the location last told to the writer
};

}  // namespace attr
