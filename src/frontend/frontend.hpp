#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include "has/descriptive.hpp"

// The dialogue around play on one connection: greeting, login, account creation,
// the main menu, entering and leaving the game. Used by its connection's task only,
// one line at a time; the set of accounts in use is shared under its own mutex.
namespace frontend {

// The error a closed front end reports: "frontend closed", temporary, so that the
// connection still sends its goodbye.
std::error_code ClosedError();

class Frontend {
 public:
  Frontend() = default;
  Frontend(const Frontend&) = delete;
  Frontend& operator=(const Frontend&) = delete;
  virtual ~Frontend() = default;

  // Runs the current step on one input line (trimmed here) and delivers its output
  // with the prompt. The bytes are the connection's; steps that handle passwords
  // wipe them. Returns the closed error once the front end has closed.
  virtual std::error_code Parse(std::span<char> line) = 0;
  // Closes the front end: a player in the world leaves it as by QUIT, the account is
  // freed for a new login, the player's thing is freed. A second call does nothing.
  virtual void Close() = 0;
  // Whether the player has logged in or created an account (and has not left).
  virtual bool LoggedIn() const = 0;
};

// What a front end knows of its connection besides the writer.
struct Link {
  // The peer as "address:port" (IPv6 addresses in brackets); login throttling
  // counts failures by its address. Empty when unknown.
  std::string peer;
  // Runs a callable on the connection's own executor, serialised with its Parse
  // and Close calls: slow password hashes finish there. The callable may come
  // after the front end is gone and then does nothing. Empty: slow work runs
  // inside the step that needs it.
  std::function<void(std::function<void()>)> post;
  // Runs a callable on the same executor once the duration has passed, under
  // the same rules as post: the lines typed during a throttle wait are answered
  // when it ends. Empty: they are answered with the first line after it.
  std::function<void(std::chrono::steady_clock::duration, std::function<void()>)> postAfter;
};

// A front end writing to output (the connection, which owns itself); nothing is
// sent until the first Parse, which shows the greeting.
std::unique_ptr<Frontend> New(std::weak_ptr<has::Writer> output, Link link = {});

// Prepares the name pattern and the empty set of accounts in use. Start-up.
void Init();

}  // namespace frontend
