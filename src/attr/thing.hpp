#pragma once

#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "attr/internal/kinds.hpp"
#include "has/model.hpp"
#include "locks/mutex.hpp"

namespace attr {

// A game object: an ordered list of attributes and a UID. Owns its attributes;
// each attribute points back at it weakly, so a thing with an inventory full of
// things forms no reference cycle through its parents. Thread-safe: mu_ guards
// the list and is held only to change or snapshot it (and to set the parents of
// attributes being added or removed), never while another thing is reached, so
// thing locks cannot deadlock whichever way containment is walked. The UID never
// changes.
class Thing final : public has::Thing, public std::enable_shared_from_this<Thing> {
 public:
  // A present thing; NewThing registers it and counts it.
  explicit Thing(std::string uid, bool logFinal);
  // The null thing: no UID, no attributes, and every change does nothing.
  Thing();
  ~Thing() override;

  void Add(std::initializer_list<std::shared_ptr<has::Attribute>> attrs) override;
  void Add(const std::vector<std::shared_ptr<has::Attribute>>& attrs) override;
  std::vector<std::shared_ptr<has::Attribute>> Attrs() const override;
  std::shared_ptr<has::Thing> Copy() const override;
  std::vector<std::string> Dump() const override;
  void Free() override;
  void Remove(std::initializer_list<std::shared_ptr<has::Attribute>> attrs) override;
  void SetOrigins() override;
  const std::string& UID() const override { return uid_; }
  std::string String() const override;
  void Unmarshal(int recno, const recordjar::Record& record) override;
  recordjar::Record Marshal() const override;

  // The first attribute satisfying any interface of kinds, or the empty handle;
  // found under the read lock without copying the list.
  std::shared_ptr<has::Attribute> FindKind(internal::KindMask kinds) const;

 private:
  template <class It>
  void add(It first, It last);

  const std::string uid_;
  const bool null_;
  const bool logFinal_;             // created while DEBUG.THINGS was on
  std::atomic<bool> freed_{false};  // Free has been counted

  mutable locks::SharedMutex mu_;
  std::vector<std::shared_ptr<has::Attribute>> attrs_ GUARDED_BY(mu_);  // owned
  std::vector<internal::KindMask> kinds_ GUARDED_BY(mu_);               // kinds_[i] of attrs_[i]
};

}  // namespace attr
