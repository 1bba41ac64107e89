// The start-up that every command test relies on, in the server's order.
#include <gtest/gtest.h>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "message/buffer.hpp"

namespace {

class CmdEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    attr::Init();
    message::InitPool();
    cmd::Init();
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CmdEnvironment);

}  // namespace
