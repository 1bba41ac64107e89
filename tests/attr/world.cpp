/*
 * Assembles the small things that the attr tests act on, and records writes for them to compare.
 * Put needs a container that already has an inventory, such as one from Place. Linking this in
 * also registers an environment that runs attr::Init before the first test.
 */
#include "world.hpp"

#include <gtest/gtest.h>

#include "config/config.hpp"

namespace attrtest {

namespace {

class AttrEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { attr::Init(); }
};

// Registered while globals are initialised, before the tests run; GoogleTest owns the environment
// and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AttrEnvironment);

}  // namespace

std::shared_ptr<has::Thing> Named(std::string_view name, std::initializer_list<std::shared_ptr<has::Attribute>> more) {
  auto t = attr::NewThing({attr::NewName(name)});
  t->Add(more);
  return t;
}

std::shared_ptr<has::Thing> Place(std::string_view name, bool exits) {
  auto t = Named(name, {attr::NewInventory()});
  if (exits) t->Add({attr::NewExits()});
  return t;
}

std::shared_ptr<has::Thing> Put(const std::shared_ptr<has::Thing>& container, const std::shared_ptr<has::Thing>& t) {
  const auto inv = attr::FindInventory(container);
  inv->Add(t);
  inv->Enable(t);
  return t;
}

std::shared_ptr<has::Thing> PlayerThing(std::string_view name) {
  return Named(name, {attr::NewInventory(), attr::NewPlayer({}, has::PromptStyle::kMarker)});
}

has::WriteResult RecordingWriter::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  writes_.emplace_back(data);
  return {data.size(), {}};
}

// Copies under the lock, so the caller can read the result while writes continue.
std::vector<std::string> RecordingWriter::Writes() const {
  std::lock_guard lock(mu_);
  return writes_;
}

}  // namespace attrtest
