// The start-up that every attribute test relies on.
#include <gtest/gtest.h>

#include "attr/attr.hpp"

namespace {

class AttrEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { attr::Init(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AttrEnvironment);

}  // namespace
