#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "has/vetoes.hpp"

namespace attr {

// One refusal: an upper-case command name and the message for the player.
// Immutable, so shared freely.
class Veto final : public has::Veto {
 public:
  Veto(std::string_view cmd, std::string_view msg);

  const std::string& Command() const override { return cmd_; }
  std::vector<std::string> Dump() const override;
  const std::string& Message() const override { return msg_; }

 private:
  const std::string cmd_;
  const std::string msg_;
};

// A table of vetoes, at most one per command name. Written only while its thing
// is built, copied or freed, and read under the caller's inventory lock.
class Vetoes final : public Attribute, public has::Vetoes {
 public:
  // Of two vetoes for one command, the later one wins.
  explicit Vetoes(const std::vector<std::shared_ptr<has::Veto>>& vetoes);
  explicit Vetoes(NullTag tag) : Attribute(tag) {}
  static const std::shared_ptr<Vetoes>& Null();

  std::shared_ptr<has::Veto> Check(std::initializer_list<std::string_view> cmds) const override;

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  void Free() override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;
  void Marshal(recordjar::Record& record) const override;

 private:
  std::shared_ptr<has::Veto> find(std::string_view cmd) const;

  // A handful of entries at most, so a vector with unique commands.
  std::vector<std::shared_ptr<has::Veto>> vetoes_;
};

}  // namespace attr
