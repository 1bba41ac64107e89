// The start-up that reading things from fields relies on, and a context for
// the timers that rebuilt things start (never run: the tests free them first).
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "attr/attr.hpp"
#include "event/event.hpp"

namespace {

class PersistEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    attr::Init();
    event::Init(context_);
  }

 private:
  asio::io_context context_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PersistEnvironment);

}  // namespace
