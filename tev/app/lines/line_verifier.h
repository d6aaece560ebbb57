// SPDX-License-Identifier: MIT
// LineVerifier: the work of `tevfx verify-batch`, for every face that runs
// it: spends read a chunk of lines at a time (one spend a line,
// docs/verify-batch.md), verified on the batch verifier's threads, and one
// result line written per input line, in input order.
//
// A LineVerifier opens and bootstraps both extensions and starts the batch
// verifier's threads once; `Verify` then runs over one reader after another
// (the Python module's bulk verification runs it over each byte range of a
// file it is given, numbering the lines from where the range starts). The
// results depend only on the lines and the clock, never on timing: with
// `fail_fast` the run stops at the first failing line in input order. One
// `Verify` at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "tev/app/hosted.h"
#include "tev/app/lines/line_reader.h"
#include "tev/app/lines/spend_line.h"
#include "tev/errors/error.h"
#include "tev/vms/batch/verifier.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::lines {

// The most bytes a line may have: records are at most the codec manager's
// 256 KiB, twice that as hex.
inline constexpr std::size_t kMaxLineBytes = std::size_t{4} << 20;

struct LineCounts {
  std::uint64_t lines = 0;
  std::uint64_t ok = 0;
  std::uint64_t refused = 0;
  std::uint64_t malformed = 0;
};

class LineVerifier {
 public:
  struct Options {
    int threads = 0;  // 0: the machine's cores
    bool fail_fast = false;
    std::optional<std::uint64_t> time;  // the host clock in Unix seconds; none: now
  };
  struct Numbering {
    std::uint64_t first_line = 1;  // the number of the reader's first line
    std::string_view file;         // when not empty, every result line names it
  };
  struct Run {
    LineCounts counts;           // of the result lines written
    bool stopped = false;        // fail-fast stopped at a failing line
    bool write_stopped = false;  // `write` returned false
    Error read_error;            // the input could not be read on (after the lines counted)
  };
  // Receives result lines, whole lines at a time; false stops the run (the
  // output failed).
  using Write = std::function<bool(std::string_view)>;
  // Told the counts so far after each chunk's results are written.
  using Written = std::function<void(const LineCounts&)>;

  // Both extensions opened and bootstrapped, and the verifier's threads; an
  // error names the step that failed ("extension: ...", "bootstrap: ...",
  // "verifier: ...").
  static Result<std::unique_ptr<LineVerifier>> Open(const Options& options);

  LineVerifier(const LineVerifier&) = delete;
  LineVerifier& operator=(const LineVerifier&) = delete;
  ~LineVerifier();

  int threads() const { return verifier_->threads(); }

  // Verifies the lines `reader` gives, in chunks, writing their results in
  // order; an error only when the batch verifier itself fails.
  [[nodiscard]] Result<Run> Verify(LineReader& reader, const Numbering& numbering,
                                   const Write& write, const Written& written = {});

 private:
  LineVerifier() = default;

  Options options_;
  std::unique_ptr<app::Extension> secp256k1_;
  std::unique_ptr<app::Extension> property_;
  LineExtensions extensions_;
  // Set when a run stops early: the chunks still being verified pass over
  // their lines.
  std::atomic<bool> stop_{false};
  std::unique_ptr<batch::Verifier> verifier_;
};

}  // namespace tev::lines
#pragma GCC visibility pop
