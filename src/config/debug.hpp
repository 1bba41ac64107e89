/*
 * Declares the debugging switches as one list of rows, which is expanded into the fields here and
 * into the table that the configuration file is applied through. Every switch is a boolean that
 * starts false, so a server running without a file has them all off.
 */
#pragma once

#include "config/setting.hpp"

// NOLINTBEGIN(readability-identifier-naming): fields are spelled as their keys.
#define HEARTH_DEBUG_SETTINGS(X)                                                                                  \
  X(Debug, LongLog, bool, false, Boolean, kAny, "keep the long log prefix (source file and line) after start-up") \
  X(Debug, Panic, bool, false, Boolean, kAny, "let a failure in a connection or an event end the whole process")  \
  X(Debug, AllowDump, bool, false, Boolean, kAny, "allow #DUMP, which shows the internal state of things")        \
  X(Debug, AllowDebug, bool, false, Boolean, kAny, "allow #DEBUG, which drives the profilers and heap dumps")     \
  X(Debug, Events, bool, false, Boolean, kAny, "log the queueing, delivery and cancelling of timed events")       \
  X(Debug, Things, bool, false, Boolean, kAny, "log the creation and the reclaiming of things")                   \
  X(Debug, AllowReload, bool, false, Boolean, kAny,                                                               \
    "allow #RELOAD, which reloads the zones and the TLS certificate as SIGHUP does")

namespace config {

// The first row, for example, becomes bool LongLog = false, so a new row needs no edit here.
struct DebugSettings {
  HEARTH_DEBUG_SETTINGS(HEARTH_SETTING_FIELD)
};

// Being inline, it is one object shared by every source file that includes this header.
inline DebugSettings Debug;

}  // namespace config
// NOLINTEND(readability-identifier-naming)
