// `tevfx verify-batch`: the command line of the library's LineVerifier
// (tev/app/lines/line_verifier.h),
// which reads the spends a chunk of lines at a time and has the batch
// verifier verify them on its threads; this file adds the options, the
// progress line and the summary.
#include "tools/tevfx/verify_batch_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "tev/app/lines/line_reader.h"
#include "tev/app/lines/line_verifier.h"
#include "tev/vms/batch/verifier.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/report.h"
#include "tools/tevfx/status.h"
#include "tools/tevfx/time_option.h"
#include "tools/tevfx/time_text.h"

namespace tev::tevfx {
namespace {

using lines::kMaxLineBytes;
using lines::LineCounts;
using lines::LineReader;
using lines::LineVerifier;

using Clock = std::chrono::steady_clock;

// The progress line is drawn at most this often.
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

// The progress line on standard error, when it is a terminal.
class Progress {
 public:
  Progress() : on_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}

  void Update(const LineCounts& counts, const LineReader& reader, bool force) {
    if (!on_) return;
    const Clock::time_point now = Clock::now();
    if (!force && drawn_ && now - last_ < kProgressEvery) return;
    drawn_ = true;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(counts.lines) / seconds : 0;
    std::string text = fmt::format("\r\x1b[K{} lines, {:.0f} spends/s", counts.lines, rate);
    if (reader.size() && *reader.size() > 0 && reader.consumed() > 0 && seconds > 0) {
      const double left_bytes =
          static_cast<double>(*reader.size() - std::min(*reader.size(), reader.consumed()));
      const double bytes_rate = static_cast<double>(reader.consumed()) / seconds;
      const auto left = static_cast<std::uint64_t>(left_bytes / bytes_rate);
      text += fmt::format(", {}:{:02} left", left / 60, left % 60);
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }

  // Clears the line before the summary.
  void Clear() const {
    if (on_ && drawn_) std::fputs("\r\x1b[K", stderr);
  }

 private:
  const bool on_;
  const Clock::time_point start_;
  Clock::time_point last_{};
  bool drawn_ = false;
};

}  // namespace

void AddVerifyBatchCommand(CLI::App& app, CommandLine& line) {
  CLI::App& cmd = *app.add_subcommand(
      "verify-batch",
      "verify a file of spends, one JSON object a line, on many threads; one JSON result a line");
  VerifyBatchOptions& options =
      OnRun<VerifyBatchOptions>(cmd, line, [](VerifyBatchOptions& o, const Output& output) {
        o.json = output.json;
        return RunVerifyBatch(o);
      });
  cmd.add_option("FILE", options.file,
                 "the spends, one a line (JSON Lines), or - for standard input")
      ->required();
  cmd.add_option("--threads", options.threads,
                 "the number of verifying threads (default 0: as many as the machine has)")
      ->type_name("N")
      ->check(CLI::Range(0, batch::kMaxThreads));
  cmd.add_flag("--fail-fast", options.fail_fast,
               "stop after the first line, in input order, that is malformed or does not verify");
  AddTimeOption(cmd, options.time);
  // --json: the summary as one JSON object.
  AddJSONFlag(cmd, line.output);
}

int RunVerifyBatch(const VerifyBatchOptions& options) {
  std::optional<std::uint64_t> time;
  if (!options.time.empty()) time = ParseTime(options.time, kMaxUnixTime).value();
  auto verifier = LineVerifier::Open(
      {.threads = options.threads, .fail_fast = options.fail_fast, .time = time});
  if (!verifier) return Refuse("", verifier.error());
  auto reader = LineReader::Open(options.file, kMaxLineBytes);
  if (!reader) return Refuse("", reader.error());

  const Clock::time_point start = Clock::now();
  Progress progress;
  LineCounts counts;
  // The results are flushed with each chunk, so a closed pipe or a full disk
  // stops the run at once (`write_failed` then holds the errno).
  int write_failed = 0;
  const auto write = [&write_failed](std::string_view results) {
    errno = 0;
    WriteOut(results);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      write_failed = errno != 0 ? errno : EIO;
      // Told once, below: the stream is not tried again at exit.
      std::clearerr(stdout);
      return false;
    }
    return true;
  };
  auto run = (*verifier)->Verify(**reader, {}, write, [&](const LineCounts& so_far) {
    counts = so_far;
    progress.Update(counts, **reader, false);
  });
  if (!run) return Refuse("verify-batch", run.error());
  counts = run->counts;
  if (write_failed != 0) {
    progress.Clear();
    return Refuse(fmt::format("standard output: {} (after {} lines)", std::strerror(write_failed),
                              counts.lines));
  }
  progress.Update(counts, **reader, true);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  progress.Clear();
  const double verified = static_cast<double>(counts.ok + counts.refused);
  const double rate = seconds > 0 ? verified / seconds : 0;
  if (options.json) {
    std::fputs(fmt::format("{{\"lines\":{},\"malformed\":{},\"ok\":{},\"refused\":{},"
                           "\"seconds\":{:.3f},\"spendsPerSecond\":{:.0f}}}\n",
                           counts.lines, counts.malformed, counts.ok, counts.refused, seconds, rate)
                   .c_str(),
               stderr);
  } else {
    std::fputs(fmt::format("verify-batch: {} line{}, {} ok, {} refused, {} malformed, {:.3f} s, "
                           "{:.0f} spends/s\n",
                           counts.lines, counts.lines == 1 ? "" : "s", counts.ok, counts.refused,
                           counts.malformed, seconds, rate)
                   .c_str(),
               stderr);
  }
  if (run->read_error) return Refuse("", run->read_error);
  return counts.lines == counts.ok ? kSuccess : kRefused;
}

}  // namespace tev::tevfx
