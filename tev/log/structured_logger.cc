/*
 * Turns each logging call into an spdlog record and keeps the facade's own level beside spdlog's.
 * Context calls first pair their keys and values; all entries then pass through `WriteEntry`,
 * which puts the logger's fields before the entry's, appends them to the message as JSON after a
 * tab, and hands the text to spdlog with the caller's location. Both levels are checked before any
 * text is built. Derived loggers copy their parent's fields but share its level, so a level set on
 * one of them holds for the whole family.
 */
#include "tev/log/structured_logger.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/logger.h>

#include "tev/log/encoder.h"
#include "tev/log/entry.h"

namespace tev::log {
namespace {

using Location = std::source_location;
using SharedLevel = std::shared_ptr<std::atomic<std::int8_t>>;

// Rethrowing is the way to reach the type behind the pointer, so `exception` must not be null. The
// text is returned as a copy and does not depend on the exception living on.
std::string Describe(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Logging calls never throw. When writing an entry fails anyway (memory runs
// out while its text or fields are built, or a host's spdlog error handler
// throws), the entry is dropped and one line says so on standard error, as
// spdlog does for its own failures. Nothing here allocates, so the report
// still gets out when memory is gone.
void ReportFailure(const char* what, const std::exception_ptr& exception) noexcept {
  const char* reason = nullptr;
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    // Borrowed, not copied: the caller's exception_ptr keeps the exception alive until the line is
    // printed.
    reason = e.what();
  } catch (...) {
    reason = "unknown exception";
  }
  std::fprintf(stderr, "[tevfx log] %s: %s\n", what, reason);
}

class structuredLogger final : public Logger {
 public:
  structuredLogger(std::shared_ptr<spdlog::logger> logger, SharedLevel level,
                   std::vector<Field> fields)
      : logger_(std::move(logger)), level_(std::move(level)), fields_(std::move(fields)) {}

  void Crit(std::string_view message, Context context, Location caller) const override {
    WriteContext(level::Fatal, message, context, caller);
    // Without the flush the entry could still sit in a sink's buffer if the host ends the process
    // right after this call.
    Flush();
  }
  void Debug(std::string_view message, Context context, Location caller) const override {
    WriteContext(level::Debug, message, context, caller);
  }
  bool Enabled(const RequestContext* /*request*/, level::Level level) const override {
    return EnabledLevel(level);
  }
  // Narrower than `Accepts`: an entry that spdlog would only keep in its backtrace buffer is not
  // reported as enabled here, yet it is still built and handed over.
  bool EnabledLevel(level::Level level) const override {
    return AllowedHere(level) && logger_->should_log(ToPlatformLevel(level));
  }
  void Error(std::string_view message, Context context, Location caller) const override {
    WriteContext(level::Error, message, context, caller);
  }
  void Fatal(std::string_view message, Fields fields, Location caller) const override {
    WriteEntry(level::Fatal, message, fields.items(), caller);
    Flush();
  }
  level::Level GetLevel() const override {
    // Relaxed order is enough because no other data is published through the level; a call that
    // races with `SetLevel` sees either the old or the new value.
    return level::Level{level_->load(std::memory_order_relaxed)};
  }
  RecordHandler Handler() const override { return handler_; }
  void Info(std::string_view message, Context context, Location caller) const override {
    WriteContext(level::Info, message, context, caller);
  }
  void Log(level::Level level, std::string_view message, Context context,
           Location caller) const override {
    WriteContext(level, message, context, caller);
  }
  std::shared_ptr<Logger> New(Context context) const override { return With(context); }
  void RecoverAndExit(const std::function<void()>& fn, const std::function<void()>& exit,
                      Location caller) const override {
    if (!fn) return;
    try {
      fn();
    } catch (...) {
      // Neither this nor the flush can throw, so a failure to log does not keep `exit` from being
      // called.
      WriteFailure("exiting after an exception", std::current_exception(), caller);
      Flush();
      // Runs inside the handler, so the exception is still the current one and a `StopOnPanic`
      // called from `exit` would log it again. If `exit` returns, this method returns normally.
      if (exit) exit();
    }
  }
  void RecoverAndPanic(const std::function<void()>& fn, Location caller) const override {
    if (!fn) return;
    try {
      fn();
    } catch (...) {
      WriteFailure("rethrowing an exception", std::current_exception(), caller);
      Flush();
      // A bare `throw` passes on the same exception with its type intact; `throw e` on a caught
      // base class would slice it.
      throw;
    }
  }
  void SetLevel(level::Level level) override {
    level_->store(level.Value(), std::memory_order_relaxed);
  }
  void Stop() override { Flush(); }
  void StopOnPanic(Location caller) override {
    if (const std::exception_ptr exception = std::current_exception(); exception != nullptr) {
      WriteFailure("stopping after an exception", exception, caller);
      Stop();
    }
  }
  void Trace(std::string_view message, Context context, Location caller) const override {
    WriteContext(level::Trace, message, context, caller);
  }
  void Verbo(std::string_view message, Fields fields, Location caller) const override {
    WriteEntry(level::Verbo, message, fields.items(), caller);
  }
  void Warn(std::string_view message, Context context, Location caller) const override {
    WriteContext(level::Warn, message, context, caller);
  }
  std::shared_ptr<Logger> With(Context context) const override {
    return Derive(logger_, ContextToFields(context));
  }
  std::shared_ptr<Logger> WithFields(Fields fields) const override {
    return Derive(logger_, std::vector<Field>(fields.begin(), fields.end()));
  }
  std::shared_ptr<Logger> WithOptions(Options options) const override {
    // The clone has its own level and error handler but points to the same sinks, so an option
    // that changes a sink itself also affects the parent.
    std::shared_ptr<spdlog::logger> copy = logger_->clone(logger_->name());
    for (const Option& option : options) {
      if (option) option(*copy);
    }
    return Derive(std::move(copy), {});
  }
  errors::Result<std::size_t> Write(std::span<const std::uint8_t> bytes,
                                    Location caller) const override {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // For "hello\n" the text is the 5 bytes of "hello" while 6 is returned; "a\n\n" keeps its
    // first newline. The count is the same when the entry is dropped.
    if (text.ends_with('\n')) text.remove_suffix(1);
    WriteEntry(level::Info, text, {}, caller);
    return bytes.size();
  }
  void WriteLog(level::Level level, std::string_view message, Context context,
                Location caller) const override {
    WriteContext(level, message, context, caller);
  }

 private:
  // The logger's own level admits `level`; Off and above are never written.
  bool AllowedHere(level::Level level) const { return level < level::Off && level >= GetLevel(); }

  // Whether an entry at `level` goes anywhere at all; checked before any
  // text or field is built, so a discarding logger costs only this.
  bool Accepts(level::Level level) const {
    if (!AllowedHere(level)) return false;
    // With backtrace on, spdlog stores entries below its level for a later dump; checking
    // `should_log` alone would lose them.
    return logger_->should_log(ToPlatformLevel(level)) || logger_->should_backtrace();
  }

  void WriteContext(level::Level level, std::string_view message, Context context,
                    const Location& caller) const noexcept {
    // `WriteEntry` checks again, but this check spares the pairing of keys and values for an entry
    // that would be dropped.
    if (!Accepts(level)) return;
    try {
      const std::vector<Field> fields = ContextToFields(context);
      WriteEntry(level, message, fields, caller);
    } catch (...) {
      // Out of memory while pairing the context.
      ReportFailure("entry dropped", std::current_exception());
    }
  }

  void WriteEntry(level::Level level, std::string_view message, std::span<const Field> fields,
                  const Location& caller) const noexcept {
    if (!Accepts(level)) return;
    try {
      // Declared outside the `if` because `fields` is pointed at it and is read until the log call
      // returns.
      std::vector<Field> merged;
      if (!fields_.empty()) {
        merged.reserve(fields_.size() + fields.size());
        merged.insert(merged.end(), fields_.begin(), fields_.end());
        merged.insert(merged.end(), fields.begin(), fields.end());
        fields = merged;
      }
      std::string with_fields;
      std::string_view text = message;
      if (!fields.empty()) {
        // 16 bytes per field is only a starting guess; the string grows when the JSON is longer.
        with_fields.reserve(message.size() + 16 * fields.size());
        with_fields.append(message);
        with_fields.push_back('\t');
        AppendFieldsJSON(with_fields, fields, DurationEncoding::kText);
        text = with_fields;
      }
      // `message_size` marks where the message ends in `text`: "m" with the field d = 2.5 gives
      // `m<tab>{"d":2.5}` and a size of 1.
      const Entry entry{
          .text = text, .message_size = message.size(), .fields = fields, .level = level};
      // Must stay alive across the log call. The spdlog record alone cannot carry the facade's
      // level, since Trace and Debug both map to spdlog's debug.
      const ScopedEntry published(entry);
      // The text goes in as a finished string, not as a format string, so braces in the JSON or
      // the message are not read as placeholders.
      logger_->log(spdlog::source_loc{caller.file_name(), static_cast<int>(caller.line()),
                                      caller.function_name()},
                   ToPlatformLevel(level), spdlog::string_view_t(text.data(), text.size()));
    } catch (...) {
      // spdlog reports its own failures through its error handler; what can
      // still fail here is building the text, or that handler itself.
      ReportFailure("entry dropped", std::current_exception());
    }
  }

  void WriteFailure(std::string_view message, const std::exception_ptr& exception,
                    const Location& caller) const noexcept {
    // Checked first so that a discarding logger does not build the reason string.
    if (!Accepts(level::Fatal)) return;
    try {
      const Field reason{.key = "reason", .value = Describe(exception)};
      WriteEntry(level::Fatal, message, std::span<const Field>(&reason, 1), caller);
    } catch (...) {
      // Out of memory while describing the exception.
      ReportFailure("entry dropped", std::current_exception());
    }
  }

  void Flush() const noexcept {
    try {
      logger_->flush();
    } catch (...) {
      // spdlog catches sink failures itself and hands them to its error
      // handler; only a handler that throws gets here.
      ReportFailure("flush failed", std::current_exception());
    }
  }

  std::shared_ptr<Logger> Derive(std::shared_ptr<spdlog::logger> logger,
                                 std::vector<Field> extra) const {
    // The parent's fields come first and `extra` is appended, so a repeated key stays in the list
    // twice. Unlike the logging calls, deriving a logger lets an out-of-memory exception reach the
    // caller.
    std::vector<Field> fields = fields_;
    fields.insert(fields.end(), std::make_move_iterator(extra.begin()),
                  std::make_move_iterator(extra.end()));
    return std::make_shared<structuredLogger>(std::move(logger), level_, std::move(fields));
  }

  const std::shared_ptr<spdlog::logger> logger_;
  // Shared with every logger derived from this one.
  const SharedLevel level_;
  // The platform's record handler; this logger has none.
  const RecordHandler handler_;
  // Added to every entry, before the entry's own fields.
  const std::vector<Field> fields_;
};

std::shared_ptr<spdlog::logger> NewDiscardingPlatformLogger() {
  auto logger = std::make_shared<spdlog::logger>(std::string{}, spdlog::sinks_init_list{});
  // `should_log` is then false for the levels below Off, and `AllowedHere` refuses the rest.
  logger->set_level(spdlog::level::off);
  return logger;
}

}  // namespace

std::shared_ptr<Logger> NewStructuredLogger(std::shared_ptr<spdlog::logger> logger) {
  if (logger == nullptr) logger = NewDiscardingPlatformLogger();
  // Each call makes a new level, so two loggers built separately over one spdlog logger do not
  // share it; only derived loggers do.
  return std::make_shared<structuredLogger>(
      std::move(logger),
      std::make_shared<std::atomic<std::int8_t>>(
          FromPlatformLevel(static_cast<spdlog::level::level_enum>(0)).Value()),
      std::vector<Field>{});
}

std::shared_ptr<Logger> NewNoOpLogger() {
  return NewStructuredLogger(NewDiscardingPlatformLogger());
}

}  // namespace tev::log
