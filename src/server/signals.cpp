/*
 * Answers process signals on one context: the constructor registers them, On maps a signal to its
 * action, and Start begins a chain of single waits. The map has no lock, so On belongs before the
 * context runs or on its thread.
 */
#include "server/signals.hpp"

#include <csignal>
#include <cstring>
#include <string>
#include <utility>

#include "logging/log.hpp"

namespace server {
namespace {

constexpr int kAnswered[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2};

}  // namespace

Signals::Signals(asio::io_context& context) : set_(context) {
  for (const int s : kAnswered) set_.add(s);
}

void Signals::On(int signal, std::function<void()> action) { actions_[signal] = std::move(action); }

void Signals::Start() { wait(); }

void Signals::wait() {
  set_.async_wait([this](net::ErrorCode ec, int signal) {
    if (ec) return;  // the set is gone: the server is stopping
    if (const auto it = actions_.find(signal); it != actions_.end() && it->second) {
      it->second();
    } else {
      logging::Printf("Received %s: ignored", SignalName(signal));
    }
    // One wait answers one signal, so it must be renewed. Renewing after the action keeps actions
    // from overlapping.
    wait();
  });
}

void IgnoreSignalsUntilReady() {
  for (const int s : kAnswered) {
    // These two keep their default action, so a start-up can still be ended.
    if (s != SIGTERM && s != SIGINT) std::signal(s, SIG_IGN);
  }
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGUSR2:
      return "SIGUSR2";
    default:
      return "an unexpected signal";
  }
}

}  // namespace server
