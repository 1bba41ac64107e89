#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "has/model.hpp"

namespace has {

// A refusal of one command with a message of its own. Immutable.
class Veto {
 public:
  Veto() = default;
  Veto(const Veto&) = delete;
  Veto& operator=(const Veto&) = delete;
  virtual ~Veto() = default;

  virtual const std::string& Command() const = 0;
  virtual std::vector<std::string> Dump() const = 0;
  virtual const std::string& Message() const = 0;
};

// A veto holder: a table of vetoes, a closed door or a player. Check reads under
// the caller's inventory lock. Null Vetoes: Check gives the empty handle.
class Vetoes : public virtual Attribute {
 public:
  // The veto for the first of the given (upper-case) command names that has one,
  // or the empty handle.
  virtual std::shared_ptr<Veto> Check(std::initializer_list<std::string_view> cmds) const = 0;
};

}  // namespace has
