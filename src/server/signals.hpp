#pragma once

#include <functional>
#include <map>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "net/asio.hpp"

// The signals the server answers: SIGTERM, SIGINT, SIGHUP, SIGUSR1 and SIGUSR2.
// Each has one action; one without is logged and otherwise ignored, so that no
// stray signal ends the server. Set up on the start-up thread before the
// contexts run; the actions run on the given context's thread, one at a time.
namespace server {

class Signals {
 public:
  // Catches the signals from now on; nothing runs until Start.
  explicit Signals(asio::io_context& context);
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;

  // What the signal does from now on, replacing the action before (SIGHUP's
  // reload is one call of this). The signal must be one of those above.
  void On(int signal, std::function<void()> action);
  // Begins answering signals, those that came since construction first.
  void Start();

 private:
  void wait();

  asio::signal_set set_;
  std::map<int, std::function<void()>> actions_;  // used on the context's thread once started
};

// Makes the signals that Signals answers harmless until it does: a SIGHUP while
// the world loads must not end the server. For the very start of main.
void IgnoreSignalsUntilReady();

// The signal's name as kill -l writes it with its prefix: "SIGHUP".
const char* SignalName(int signal);

}  // namespace server
