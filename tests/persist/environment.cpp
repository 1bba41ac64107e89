// The start-up that reading things from fields relies on.
#include <gtest/gtest.h>

#include "attr/attr.hpp"

namespace {

class PersistEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { attr::Init(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PersistEnvironment);

}  // namespace
