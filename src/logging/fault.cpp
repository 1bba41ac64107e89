/*
 * Reads the panic setting afresh on each call and lets a non-null failure escape to the caller.
 */
#include "logging/fault.hpp"

#include "config/debug.hpp"

namespace logging {

bool FaultsEndTheProcess() { return config::Debug.Panic; }

void EndProcessOnFault(std::exception_ptr failure) {
  if (failure) std::rethrow_exception(failure);
}

}  // namespace logging
