#include <sched.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "comms/comms.hpp"
#include "config/config.hpp"
#include "event/event.hpp"
#include "frontend/frontend.hpp"
#include "logging/log.hpp"
#include "message/buffer.hpp"
#include "metrics/metrics.hpp"
#include "net/asio.hpp"
#include "persist/persist.hpp"
#include "server/facts.hpp"
#include "server/readiness.hpp"
#include "server/reload.hpp"
#include "server/signals.hpp"
#include "server/version.hpp"
#include "stats/collector.hpp"
#include "web/web.hpp"
#include "zones/zones.hpp"

namespace {

using namespace std::chrono_literals;

// How long a shutdown waits for the connections' close sequences.
constexpr auto kShutdownGrace = 5s;

// The processors this process may run on: its affinity mask, which taskset and
// container limits narrow, rather than every processor of the machine.
unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Every context stops when the grace time is over, or sooner, once the last
// connection has closed: that cancels the timer, on the timer's own thread.
void stopWhenClosed(asio::steady_timer& timer, const std::vector<std::unique_ptr<asio::io_context>>& contexts) {
  timer.expires_after(kShutdownGrace);
  timer.async_wait([&contexts](net::ErrorCode) {
    for (const auto& c : contexts) c->stop();
  });
  comms::Shutdown([&timer] { asio::post(timer.get_executor(), [&timer] { timer.cancel(); }); });
}

// Statistics, the world, then the listeners; returns false when the server cannot
// listen on every port it was given, true once it has shut down. One single-threaded context per processor: a
// connection and its timers stay on one thread, so nothing is handed from thread to thread on the way from a command to
// its answer.
bool entry() {
  const unsigned threads = processors();
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::io_context*> all;
  for (unsigned i = 0; i < threads; ++i) {
    contexts.push_back(std::make_unique<asio::io_context>(1));
    all.push_back(contexts.back().get());
  }
  asio::io_context& first = *contexts.front();
  // Caught from here on, though answered only once the contexts run.
  server::Signals signals(first);
  stats::Start(first);
  // Placed things start their actions once the world is loaded.
  event::Init(all);
  // The world is loaded and linked here, before the first connection is accepted.
  zones::Load();
  server::LayOutRooms();
  if (!comms::Listen(all, config::Server.Host, config::Server.Port)) return false;
  stats::ExportMetrics(metrics::Default());
  if (!comms::StartTLS(all) || !web::Start(all, comms::WebSessions())) {
    comms::Shutdown();  // the listeners already open go as at a normal stop
    return false;
  }

  asio::steady_timer shutdownTimer(first);
  bool stopping = false;  // on the first context's thread only
  const auto shutDown = [&] {
    if (std::exchange(stopping, true)) return;  // a second signal changes nothing
    logging::Printf("Shutting down");
    server::NotifyStopping();
    persist::Stopping();
    stopWhenClosed(shutdownTimer, contexts);
  };
  signals.On(SIGTERM, shutDown);
  signals.On(SIGINT, shutDown);
  server::Reloader reloader(
      zones::ZoneFiles,
      [] {
        std::vector<std::string> said;
        for (auto renewed : {comms::RenewTLS(), web::RenewTLS()}) {
          if (renewed) said.push_back(std::move(*renewed));
        }
        return said;
      },
      server::LayOutRooms);
  signals.On(SIGHUP, [&reloader] { reloader.Request("SIGHUP"); });
  cmd::SetReload([&reloader](const std::shared_ptr<has::Thing>& asker) {
    reloader.Request("#RELOAD by " + attr::FindName(asker)->NameText("someone"), server::TellPlayer(asker));
  });
  signals.Start();

  // A context with nothing to do yet must not return from run: connections come later.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
  for (auto* c : all) keepRunning.push_back(asio::make_work_guard(*c));
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) {
    pool.emplace_back([c = all[i]] {
      comms::BindThread(*c);
      c->run();
    });
  }
  comms::BindThread(first);
  // Every listener accepts by now: their sockets listen, and connections wait in
  // the backlog until the contexts run, an instant later.
  server::NotifyReady("Accepting connections");
  first.run();
  for (auto& t : pool) t.join();
  // No command runs any more to ask the reloader, which goes before the contexts.
  cmd::SetReload({});
  return true;
}

}  // namespace

// The process entry: every module is initialised explicitly, in dependency order,
// so nothing relies on the order of static initialisation. Everything sized by
// Server.MaxPlayers comes after the configuration.
int main(int argc, char** argv) {
  // A log written into a closed pipe must not end the process; nor may a peer
  // that is gone, though sends say so themselves.
  std::signal(SIGPIPE, SIG_IGN);
  server::IgnoreSignalsUntilReady();
  config::Init(argc, argv, server::About());
  attr::Init();
  message::InitPool();  // sized by Server.MaxPlayers
  cmd::Init();          // stop words, the command table
  frontend::Init();
  comms::Init(server::Facts());  // after cmd::Init, which fixes the version text
  // A server that could not listen has failed, whatever a supervisor makes of it.
  const bool served = entry();
  // The connections closed with the contexts have left the world by now.
  persist::Finish();
  return served ? 0 : 1;
}
