// SPDX-License-Identifier: MIT
// The leveled logger that a host hands to a feature extension.
//
// `Logger` is an abstract interface so a host may pass its own; this facade
// implements it over spdlog (`NewStructuredLogger`, `NewNoOpLogger` in
// "tev/log/structured_logger.h"). Each logging call records the place it was
// called from through a defaulted trailing `std::source_location`, so a call
// written as `logger.Debug("starting")` is attributed to its caller. Context
// is a braced list of alternating keys and values: `{"height", 7, "ok", true}`.
//
// Implementations never throw from a logging call and are safe to use from
// many threads at once; `SetLevel` may race with logging calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <span>
#include <string_view>

#include <spdlog/fwd.h>

#include "tev/errors/error.h"
#include "tev/log/field.h"
#include "tev/log/level/level.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::log {

using level::ErrUnknownLevel;

// Per-request state a host may pass to `Enabled`; opaque to the facade.
class RequestContext {
 public:
  virtual ~RequestContext() = default;
};

// Edits the platform logger of a logger derived by `WithOptions`.
using Option = std::function<void(spdlog::logger&)>;
using Options = ListRef<Option>;

// The platform's record handler: the sink that finished entries go to.
using RecordHandler = std::shared_ptr<spdlog::sinks::sink>;

class Logger {
 public:
  using Location = std::source_location;

  virtual ~Logger() = default;

  // An entry at Fatal, then a flush: a condition the host cannot continue
  // from. Like `Fatal`, it does not end the process; that is the host's
  // decision.
  virtual void Crit(std::string_view message, Context context = {},
                    Location caller = Location::current()) const = 0;
  virtual void Debug(std::string_view message, Context context = {},
                     Location caller = Location::current()) const = 0;
  // Whether an entry at `level` would be written; `request` may be null.
  virtual bool Enabled(const RequestContext* request, level::Level level) const = 0;
  virtual bool EnabledLevel(level::Level level) const = 0;
  virtual void Error(std::string_view message, Context context = {},
                     Location caller = Location::current()) const = 0;
  // Writes the entry at Fatal and flushes; the process keeps running.
  virtual void Fatal(std::string_view message, Fields fields = {},
                     Location caller = Location::current()) const = 0;
  virtual level::Level GetLevel() const = 0;
  virtual RecordHandler Handler() const = 0;
  virtual void Info(std::string_view message, Context context = {},
                    Location caller = Location::current()) const = 0;
  virtual void Log(level::Level level, std::string_view message, Context context = {},
                   Location caller = Location::current()) const = 0;
  // A logger that adds the context's fields to every entry.
  virtual std::shared_ptr<Logger> New(Context context) const = 0;
  // Runs `fn`; if it throws, logs the exception at Fatal and calls `exit`.
  virtual void RecoverAndExit(const std::function<void()>& fn, const std::function<void()>& exit,
                              Location caller = Location::current()) const = 0;
  // Runs `fn`; if it throws, logs the exception at Fatal and rethrows it.
  virtual void RecoverAndPanic(const std::function<void()>& fn,
                               Location caller = Location::current()) const = 0;
  virtual void SetLevel(level::Level level) = 0;
  // Flushes everything written so far.
  virtual void Stop() = 0;
  // Called while an exception is being handled: logs it at Fatal, then
  // stops. Does nothing when no exception is being handled.
  virtual void StopOnPanic(Location caller = Location::current()) = 0;
  virtual void Trace(std::string_view message, Context context = {},
                     Location caller = Location::current()) const = 0;
  virtual void Verbo(std::string_view message, Fields fields = {},
                     Location caller = Location::current()) const = 0;
  virtual void Warn(std::string_view message, Context context = {},
                    Location caller = Location::current()) const = 0;
  // The same as `New`.
  virtual std::shared_ptr<Logger> With(Context context) const = 0;
  virtual std::shared_ptr<Logger> WithFields(Fields fields) const = 0;
  // A logger over a copy of the platform logger with the options applied in
  // order (empty ones skipped); an exception an option throws reaches the
  // caller.
  virtual std::shared_ptr<Logger> WithOptions(Options options) const = 0;
  // Logs the bytes as text at Info, without one trailing newline, and
  // reports all of them written.
  virtual errors::Result<std::size_t> Write(std::span<const std::uint8_t> bytes,
                                            Location caller = Location::current()) const = 0;
  // The same as `Log`.
  virtual void WriteLog(level::Level level, std::string_view message, Context context = {},
                        Location caller = Location::current()) const = 0;
};

}  // namespace tev::log
#pragma GCC visibility pop
