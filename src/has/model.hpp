#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recordjar/jar.hpp"

// The interfaces through which all code outside attr reaches things and their
// attributes. Handles are std::shared_ptr<has::X>; the empty handle is nullptr;
// the null handle of a kind is a shared instance whose Found() is false and whose
// operations have the null results documented with them. Interfaces hold no data
// and cannot be copied.
namespace has {

class Attribute;

// A game object: an ordered list of attributes and a UID. Thread-safe: the
// attribute list has its own reader-writer lock.
class Thing {
 public:
  Thing() = default;
  Thing(const Thing&) = delete;
  Thing& operator=(const Thing&) = delete;
  virtual ~Thing() = default;

  // Appends each attribute in order and makes this thing its parent.
  virtual void Add(std::initializer_list<std::shared_ptr<Attribute>> attrs) = 0;
  virtual void Add(const std::vector<std::shared_ptr<Attribute>>& attrs) = 0;
  // A snapshot of the attributes in order; the caller may keep it.
  virtual std::vector<std::shared_ptr<Attribute>> Attrs() const = 0;
  // A deep copy with a new UID; a null thing copies to a null thing.
  virtual std::shared_ptr<Thing> Copy() const = 0;
  // The dump lines of the thing and all its attributes, each starting "  ".
  virtual std::vector<std::string> Dump() const = 0;
  // Frees every attribute (an inventory frees what it holds) and empties the
  // list. The thing stays valid for its holders. Nothing on a null thing.
  virtual void Free() = 0;
  // Detaches and removes the given attributes (searched from the end, the given
  // ones taken last to first); ones not held are ignored. Nothing is freed.
  virtual void Remove(std::initializer_list<std::shared_ptr<Attribute>> attrs) = 0;
  // Makes the current container of this thing and of everything inside it its
  // origin. Nothing on a null thing.
  virtual void SetOrigins() = 0;
  // "#UID-" and a base-36 counter; empty for a null thing.
  virtual const std::string& UID() const = 0;
  // "0x… *attr.Thing #UID-…": identity, type name and UID.
  virtual std::string String() const = 0;
  // Adds the attributes that the record's fields describe. recno is used only in
  // warnings; -1 means the thing has no record number.
  virtual void Unmarshal(int recno, const recordjar::Record& record) = 0;
  // The fields of every attribute as it stands now (see Attribute::Marshal), from
  // which Unmarshal builds the same attributes again. Empty for a null thing.
  virtual recordjar::Record Marshal() const = 0;
};

// Reading an attribute kind from a record field.
class Marshaler {
 public:
  Marshaler() = default;
  Marshaler(const Marshaler&) = delete;
  Marshaler& operator=(const Marshaler&) = delete;
  virtual ~Marshaler() = default;

  // A new, unattached attribute of this kind built from a field's bytes, or the
  // empty handle when the field yields none. Does not look at *this.
  virtual std::shared_ptr<Attribute> Unmarshal(std::string_view data) const = 0;
};

// What every attribute kind offers. Thread-safe as far as the parent link goes;
// the rest of an attribute's state is guarded by the inventory locks.
class Attribute : public virtual Marshaler {
 public:
  // A new, unattached attribute with the same settings; a null handle copies to
  // a null handle of the same kind.
  virtual std::shared_ptr<Attribute> Copy() const = 0;
  virtual std::vector<std::string> Dump() const = 0;
  virtual bool Found() const = 0;
  // Drops what the attribute refers to and detaches it. Nothing on a null handle.
  virtual void Free() = 0;
  // The owning thing, or the empty handle while unattached.
  virtual std::shared_ptr<Thing> Parent() const = 0;
  // Attaches (or, with the empty handle, detaches) the attribute.
  virtual void SetParent(const std::shared_ptr<Thing>& thing) = 0;
  // Adds the field from which Unmarshal builds this attribute again, as it stands
  // now, to record. Kinds made of links to other things or places (where a thing
  // is, exits, doors, a start, a player's connection) write nothing, and so does
  // a null handle. Needs what reading the attribute needs.
  virtual void Marshal(recordjar::Record& /*record*/) const {}
};

}  // namespace has
