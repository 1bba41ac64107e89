#include <algorithm>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "comms/comms.hpp"
#include "config/config.hpp"
#include "event/event.hpp"
#include "frontend/frontend.hpp"
#include "message/buffer.hpp"
#include "net/asio.hpp"
#include "stats/collector.hpp"
#include "zones/zones.hpp"

namespace {

// Statistics, the world, then the listener; returns only when the server cannot
// listen. The context's tasks run on a pool of worker threads for ever.
void entry() {
  asio::io_context context;
  stats::Start(context);
  // Placed things start their actions while the zones load.
  event::Init(context);
  // The world is loaded and linked here, before the first connection is accepted.
  zones::Load();
  if (!comms::Listen(context, config::Server.Host, config::Server.Port)) return;

  const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < workers; ++i) pool.emplace_back([&context] { context.run(); });
  context.run();
  for (auto& t : pool) t.join();
}

}  // namespace

// The process entry: every module is initialised explicitly, in dependency order,
// so nothing relies on the order of static initialisation. Everything sized by
// Server.MaxPlayers comes after the configuration.
int main(int argc, char** argv) {
  config::Init(argc, argv);
  attr::Init();
  message::InitPool();  // sized by Server.MaxPlayers
  cmd::Init();          // stop words, the command table
  frontend::Init();
  comms::Init();
  entry();
  return 0;
}
