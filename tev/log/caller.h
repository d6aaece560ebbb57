// SPDX-License-Identifier: MIT
// Caller attribution: which call sites are logging code, and the sink that
// names the first caller outside it.
//
// Every logging call records its own call site (`std::source_location`), and
// code inside the facade that logs on a caller's behalf passes that caller's
// site on, so an entry arrives with the site of the call that made it. The
// frame tests below decide whether a site still belongs to logging code (the
// facade, spdlog), to the C++ or language run time, or to a test runner; such
// sites are skipped. `callerCore` wraps another sink and, when the entry's
// site is an external caller, writes the entry with that caller (file and
// line, no function name); otherwise the entry keeps the site spdlog gave it.
// Everything here is immutable and safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <spdlog/sinks/sink.h>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::log {

// The facade's own package path.
inline constexpr std::string_view kPackagePath = "tev/log";

// The packages whose frames count as logging code: the facade's own, then
// spdlog's logger and its sinks (its output cores).
inline constexpr std::array<std::string_view, 3> internalPkgList = {kPackagePath, "spdlog",
                                                                    "spdlog/sinks"};

// At most this many frames are examined when looking for a caller.
inline constexpr std::size_t kMaxCallerFrames = 64;

// One call site: the file as compiled and the function's name as the
// compiler spells it; either may be empty.
struct Frame {
  std::string_view file;
  std::string_view function;
};

// True when a frame belongs to logging code. Tested in order:
//  1. the file contains "log@v" (the facade's directory with a version);
//  2. for each path P of `internalPkgList`: the function begins with P, or
//     the file contains "/P@" or "/P/", or, with L the part of P after its
//     last "/", the file contains "/L@" or "L@" or begins with "L/";
//  3. the file contains `kPackagePath` or begins with "log/".
bool IsInternalFrame(std::string_view file, std::string_view function);

// True when a frame is passed over while looking for the caller: the run
// time (file contains "/runtime/" or function contains "runtime."), logging
// code (`IsInternalFrame`), or the test runner (file contains "/testing/").
bool IsSkippedFrame(std::string_view file, std::string_view function);

// The position of the first frame not skipped among the first
// `kMaxCallerFrames` of `frames` (nearest call first); none if all are.
std::optional<std::size_t> FirstExternalCaller(std::span<const Frame> frames);

// A sink around another sink that corrects the caller of each entry.
class callerCore final : public spdlog::sinks::sink {
 public:
  explicit callerCore(std::shared_ptr<spdlog::sinks::sink> wrapped);

  // Writes through the wrapped sink when that sink takes the entry's level.
  void log(const spdlog::details::log_msg& record) override;
  void flush() override;
  void set_pattern(const std::string& pattern) override;
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

  const std::shared_ptr<spdlog::sinks::sink>& wrapped() const { return wrapped_; }

 private:
  const std::shared_ptr<spdlog::sinks::sink> wrapped_;
};

}  // namespace tev::log
#pragma GCC visibility pop
