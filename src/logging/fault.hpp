#pragma once

#include <exception>

#include "logging/failure.hpp"
#include "logging/log.hpp"

// The one rule for a fault (an exception: a bug, never an expected failure) that
// escapes the handler of a task serving one peer or one thing: a connection, a
// web connection, a timed event. It ends only that task and is logged, its
// headline first, then its text and the stack trace; with Debug.Panic it is let
// go instead, out of the thread that runs the context, and ends the process,
// where a debugger or a core dump shows it whole. A separate library from the
// log's, as it reads a setting, and the settings log.
namespace logging {

// Whether Debug.Panic lets faults end the process; read at each fault, so a
// test may change it.
bool FaultsEndTheProcess();

// Inside a catch block: with Debug.Panic, the fault being handled, for the
// caller to throw on (std::rethrow_exception) once it has cleaned up; otherwise
// logs it under headline and returns null: the caller ends its task.
template <class... Args>
std::exception_ptr CaughtFault(Format headline, const Args&... args) {
  if (FaultsEndTheProcess()) return std::current_exception();
  WriteFailure(Sprintf(headline.text, args...), headline.where);
  return nullptr;
}

// The end of a task that may have failed, as its completion handler hears of
// it (co_spawn's): nothing without a failure; with Debug.Panic the failure is
// thrown on from here; otherwise it is logged under headline.
template <class... Args>
void TaskEnded(std::exception_ptr failure, Format headline, const Args&... args) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    if (CaughtFault(headline, args...)) throw;
  }
}

// The completion handler of a task whose fault must end the process whatever
// Debug.Panic says (an accept loop: a server that silently takes no more
// connections is worse), or of one that hands on only what CaughtFault let go.
void EndProcessOnFault(std::exception_ptr failure);

}  // namespace logging
