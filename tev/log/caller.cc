/*
 * Decides from file and function names whether a call site belongs to logging, run-time or
 * test-runner code, and applies the answer in a sink that wraps another. callerCore::log makes one
 * Frame of a record's source and passes it to FirstExternalCaller, which relies on IsSkippedFrame
 * and, through it, IsInternalFrame. A record from an external site goes on without its function
 * name; one with a skipped or empty site goes on as it came. The other sink calls are forwarded,
 * or do nothing when there is no wrapped sink.
 */
#include "tev/log/caller.h"

#include <utility>

#include <spdlog/details/log_msg.h>

namespace tev::log {
namespace {

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool ContainsJoined(std::string_view text, std::string_view a, std::string_view b,
                    std::string_view c) {
  std::string joined;
  joined.reserve(a.size() + b.size() + c.size());
  joined.append(a).append(b).append(c);
  return Contains(text, joined);
}

bool IsInPackage(std::string_view file, std::string_view function, std::string_view package) {
  // A bare prefix test: "spdlog::logger::log" begins with "spdlog" and so counts as logging code
  // whatever its file.
  if (function.starts_with(package)) return true;
  if (ContainsJoined(file, "/", package, "@") || ContainsJoined(file, "/", package, "/")) {
    return true;
  }
  // For "spdlog/sinks" the last part is "sinks"; "spdlog" has no slash and is its own last part.
  const std::size_t slash = package.rfind('/');
  const std::string_view last =
      slash == std::string_view::npos ? package : package.substr(slash + 1);
  // "/L@" is a special case of "L@"; both are kept so the rule reads as stated.
  if (ContainsJoined(file, "/", last, "@") || ContainsJoined(file, "", last, "@")) return true;
  // Requiring the slash right after the name accepts "log/x.cc" but not "logger/x.cc", which also
  // begins with "log".
  return file.starts_with(last) && file.substr(last.size()).starts_with('/');
}

}  // namespace

bool IsInternalFrame(std::string_view file, std::string_view function) {
  if (Contains(file, "log@v")) return true;
  for (const std::string_view package : internalPkgList) {
    if (IsInPackage(file, function, package)) return true;
  }
  return Contains(file, kPackagePath) || file.starts_with("log/");
}

bool IsSkippedFrame(std::string_view file, std::string_view function) {
  if (Contains(file, "/runtime/") || Contains(function, "runtime.")) return true;
  if (IsInternalFrame(file, function)) return true;
  return Contains(file, "/testing/");
}

std::optional<std::size_t> FirstExternalCaller(std::span<const Frame> frames) {
  const std::size_t limit = frames.size() < kMaxCallerFrames ? frames.size() : kMaxCallerFrames;
  for (std::size_t i = 0; i < limit; ++i) {
    if (!IsSkippedFrame(frames[i].file, frames[i].function)) return i;
  }
  return std::nullopt;
}

callerCore::callerCore(std::shared_ptr<spdlog::sinks::sink> wrapped)
    : wrapped_(std::move(wrapped)) {}

void callerCore::log(const spdlog::details::log_msg& record) {
  // The wrapped sink's level is asked here because calling its log directly does not apply that
  // level.
  if (wrapped_ == nullptr || !wrapped_->should_log(record.level)) return;
  if (record.source.empty()) {
    wrapped_->log(record);
    return;
  }
  // A string_view must not be built from a null pointer, so missing names become empty ones.
  const Frame site{
      .file = record.source.filename != nullptr ? record.source.filename : "",
      .function = record.source.funcname != nullptr ? record.source.funcname : "",
  };
  // With a single frame the answer is either position 0 or none, so only its presence matters.
  if (!FirstExternalCaller(std::span<const Frame>(&site, 1)).has_value()) {
    wrapped_->log(record);
    return;
  }
  // The record is const, so the new source goes into a copy. The copy still views the original's
  // text, which is fine as it does not outlive this call.
  spdlog::details::log_msg corrected = record;
  // An empty name, not a null one: spdlog's function-name flag reads it.
  corrected.source = spdlog::source_loc{record.source.filename, record.source.line, ""};
  wrapped_->log(corrected);
}

void callerCore::flush() {
  if (wrapped_ != nullptr) wrapped_->flush();
}

void callerCore::set_pattern(const std::string& pattern) {
  if (wrapped_ != nullptr) wrapped_->set_pattern(pattern);
}

void callerCore::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
  if (wrapped_ != nullptr) wrapped_->set_formatter(std::move(formatter));
}

}  // namespace tev::log
