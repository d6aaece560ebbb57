// SPDX-License-Identifier: MIT
// The facade's `Logger` over an spdlog logger, and the logger that discards
// everything.
//
// A structured logger turns context into fields, passes each entry with its
// caller to the spdlog logger it was made with, and keeps its own level: an
// entry is written when its level is at least the logger's level, below Off,
// and the spdlog logger takes it. A new logger's level is Verbo (spdlog's
// lowest level, number 0 on its scale), so at first only the spdlog logger
// decides. Loggers derived with `New`, `With`, `WithFields` or `WithOptions`
// add fields or options and share their parent's level. `Enabled` does not
// look at the request context, and `Handler` is null: the record handlers are
// the spdlog logger's own sinks.
//
// Logging calls never throw and are safe from many threads (spdlog's own
// thread safety applies to the sinks: use its "_mt" sinks for shared ones).
// An entry that cannot be written (memory ran out, or the spdlog logger's
// error handler threw) is dropped with one line on standard error.
#pragma once

#include <memory>

#include <spdlog/fwd.h>

#include "tev/log/logger.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::log {

// A `Logger` over `logger`. A null `logger` gives a logger that discards
// everything, as `NewNoOpLogger` does.
std::shared_ptr<Logger> NewStructuredLogger(std::shared_ptr<spdlog::logger> logger);

// A logger whose every operation writes nothing anywhere: its spdlog logger
// has no sinks and is off, so entries are dropped before any text is built.
std::shared_ptr<Logger> NewNoOpLogger();

}  // namespace tev::log
#pragma GCC visibility pop
