// SPDX-License-Identifier: MIT
// The two process-wide loggers.
//
// `globalLogger()` and `root()` are distinct loggers made the same way: one
// line per entry on standard error (time in ISO 8601, capital level name,
// caller as "dir/file.cc:line", message, then the fields as a JSON object),
// level Info and up, no stack traces, and their sink wrapped in a
// `callerCore`. Both are made once, during start-up of any program that links
// them (global first, then root), and live until the process ends, so they
// may be used from static destructors too. Safe from many threads.
#pragma once

#include <memory>

#include <spdlog/fwd.h>

#include "tev/log/logger.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::log {

const std::shared_ptr<Logger>& globalLogger();
const std::shared_ptr<Logger>& root();

// An spdlog logger with the process-wide loggers' settings, writing to
// `sink` (wrapped in a `callerCore`); with a null `sink` it writes nowhere.
std::shared_ptr<spdlog::logger> NewConsolePlatformLogger(std::shared_ptr<spdlog::sinks::sink> sink);

}  // namespace tev::log
#pragma GCC visibility pop
