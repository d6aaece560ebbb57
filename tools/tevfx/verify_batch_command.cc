// `tevfx verify-batch`: reads spends a chunk of lines at a time and has the
// batch verifier verify the chunk's lines on its threads (each item a call
// that reads its line and verifies it with the extension the line names).
//
// On more than one thread, two chunks are verified at once and a third is
// read meanwhile: the threads that are done with the older chunk's lines go
// on with the newer one's while the last few of the older are verified, so no
// thread waits for the slowest line of a chunk (a thread the machine holds
// back for milliseconds would otherwise hold them all back). This thread
// waits for the older chunk, starts the one it read, writes the older one's
// results and reads the next lines into its buffers, then reads those lines
// into records until the older of the chunks being verified is done; the
// verifying threads read the lines it did not reach. So the verifying threads
// do not wait for input or output, spend their time on signatures wherever
// this thread keeps up, and memory does not grow with the input. On one
// thread one chunk is verified while the next is read.
#include "tools/tevfx/verify_batch_command.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tev/vms/batch/verifier.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/escape.h"
#include "tools/tevfx/line_reader.h"
#include "tools/tevfx/records.h"
#include "tools/tevfx/report.h"
#include "tools/tevfx/spend_line.h"
#include "tools/tevfx/status.h"
#include "tools/tevfx/time_option.h"
#include "tools/tevfx/time_text.h"

namespace tev::tevfx {
namespace {

using Clock = std::chrono::steady_clock;

// The most bytes a line may have: records are at most the codec manager's
// 256 KiB, twice that as hex.
constexpr std::size_t kMaxLineBytes = std::size_t{4} << 20;
// A chunk: so many lines, or so many bytes of them, whichever comes first.
constexpr std::size_t kChunkLines = 1024;
constexpr std::size_t kChunkBytes = std::size_t{4} << 20;
// The progress line is drawn at most this often.
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

inline constinit const errors::Sentinel errLineCancelled{"not verified: the run is stopping"};

// What the batch verifier calls for a line: reads it (unless this thread
// read it already) and verifies it with the extension it names. Once `stop`
// is set it passes over the line (its result is not written).
struct LineCheck {
  SpendLine* line = nullptr;
  const LineExtensions* extensions = nullptr;
  const std::atomic<bool>* stop = nullptr;

  Error operator()() const {
    if (stop->load(std::memory_order_relaxed)) return errLineCancelled;
    return line->Check(*extensions);
  }
};

struct Counts {
  std::uint64_t lines = 0;
  std::uint64_t ok = 0;
  std::uint64_t refused = 0;
  std::uint64_t malformed = 0;
};

// The progress line on standard error, when it is a terminal.
class Progress {
 public:
  Progress() : on_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}

  void Update(const Counts& counts, const LineReader& reader, bool force) {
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

void AppendResult(std::string& out, std::uint64_t line, const Error& err) {
  if (!err) {
    out += fmt::format("{{\"line\":{},\"ok\":true}}\n", line);
    return;
  }
  out += fmt::format("{{\"line\":{},\"ok\":false,\"error\":", line);
  WriteJSONString(err.Text(), [&out](std::string_view piece) { out += piece; });
  out += "}\n";
}

// One chunk of lines: their text kept in one buffer, the lines read from it,
// the verifier's items and results.
struct Chunk {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset, length
  std::vector<bool> too_long;
  std::vector<SpendLine> lines = std::vector<SpendLine>(kChunkLines);
  std::vector<LineCheck> checks = std::vector<LineCheck>(kChunkLines);
  std::vector<batch::Item> items;
  std::vector<Error> results = std::vector<Error>(kChunkLines);
  // Set by the verifying thread when the chunk is verified.
  std::atomic<bool> verified{false};
  Error verify_error;
  // Last, so that it is joined before the rest is destroyed.
  std::jthread verifying;

  Chunk(const LineExtensions& extensions, const std::atomic<bool>& stop) {
    items.reserve(kChunkLines);
    for (std::size_t i = 0; i < kChunkLines; ++i) checks[i] = {&lines[i], &extensions, &stop};
  }

  std::size_t size() const { return spans.size(); }

  // Reads the next lines; false at the end of the input or on a read error
  // (in `error`), after the lines read before it.
  bool Read(LineReader& reader, Error& error) {
    text.clear();
    spans.clear();
    too_long.clear();
    items.clear();
    bool more = true;
    while (spans.size() < kChunkLines && text.size() < kChunkBytes) {
      const std::size_t at = text.size();
      auto next = reader.Next(text);
      if (!next) {
        error = next.error();
        more = false;
        break;
      }
      if (*next == LineReader::Line::kEnd) {
        more = false;
        break;
      }
      spans.emplace_back(at, text.size() - at);
      too_long.push_back(*next == LineReader::Line::kTooLong);
    }
    for (std::size_t i = 0; i < spans.size(); ++i) {
      // A line too long is kept as empty text and refused as malformed when
      // its result is written.
      lines[i].Reset(std::string_view(text).substr(spans[i].first, spans[i].second));
      items.push_back(batch::Item::Calling(checks[i]));
    }
    return more;
  }

  // Reads the lines into records, in order, until `stop` is set.
  void ReadRecords(const LineExtensions& extensions, const std::atomic<bool>& stop) {
    for (std::size_t i = 0; i < size() && !stop.load(std::memory_order_acquire); ++i) {
      lines[i].Read(extensions);
    }
  }

  // Has a thread of its own verify the chunk with `verifier`.
  Error Start(const batch::Verifier& verifier) {
    verified.store(false, std::memory_order_relaxed);
    verify_error = {};
    try {
      verifying = std::jthread([this, &verifier] {
        verify_error = verifier.Verify(items, Results());
        verified.store(true, std::memory_order_release);
      });
    } catch (const std::system_error& e) {
      return errors::New(std::string("cannot start a thread: ") + e.what());
    }
    return {};
  }

  // Waits until the chunk is verified; an error about the batch itself.
  Error Wait() {
    verifying.join();
    return verify_error;
  }

  std::span<Error> Results() { return std::span(results).first(size()); }
};

// Writes the chunk's results (through `out`) and counts them; false when
// `fail_fast` stops at one of them, or when standard output fails
// (`write_failed` then holds the errno): the results are flushed with each
// chunk, so a closed pipe or a full disk stops the run at once.
bool WriteResults(Chunk& chunk, bool fail_fast, Counts& counts, std::string& out,
                  int& write_failed) {
  out.clear();
  bool go_on = true;
  const std::span<Error> results = chunk.Results();
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    Error result = results[i];
    bool malformed = chunk.lines[i].malformed();
    if (chunk.too_long[i]) {
      result = errors::New(fmt::format("the line is longer than {} bytes", kMaxLineBytes));
      malformed = true;
    }
    ++counts.lines;
    AppendResult(out, counts.lines, result);
    if (!result) {
      ++counts.ok;
    } else if (malformed) {
      ++counts.malformed;
    } else {
      ++counts.refused;
    }
    if (result && fail_fast) {
      go_on = false;
      break;
    }
  }
  errno = 0;
  WriteOut(out);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    write_failed = errno != 0 ? errno : EIO;
    // Told once, by the caller: the stream is not tried again at exit.
    std::clearerr(stdout);
    return false;
  }
  return go_on;
}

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
  auto secp256k1 = Extension::OpenAt(FxName::kSecp256k1, time);
  if (!secp256k1) return Refuse("", secp256k1.error());
  auto property = Extension::OpenAt(FxName::kProperty, time);
  if (!property) return Refuse("", property.error());
  const LineExtensions extensions{secp256k1->get(), property->get()};
  std::atomic<bool> stop{false};
  auto verifier = batch::Verifier::New(
      {.threads = options.threads, .stop_at_first_failure = options.fail_fast});
  if (!verifier) return Refuse("verifier", verifier.error());
  const std::size_t most_verifying = (*verifier)->threads() > 1 ? 2 : 1;

  auto reader = LineReader::Open(options.file, kMaxLineBytes);
  if (!reader) return Refuse("", reader.error());

  const Clock::time_point start = Clock::now();
  Progress progress;
  Counts counts;
  std::array<Chunk, 3> chunks = {Chunk(extensions, stop), Chunk(extensions, stop),
                                 Chunk(extensions, stop)};
  std::vector<Chunk*> spare = {&chunks[0], &chunks[1]};
  if (most_verifying > 1) spare.push_back(&chunks[2]);
  std::deque<Chunk*> verifying;  // oldest first
  Chunk* ready = nullptr;        // read, not yet verifying
  bool more = true;
  bool go_on = true;
  std::string out;
  int write_failed = 0;
  Error read_error;
  Error verify_error;
  // Reads the next chunk into `ready`, and its lines into records until the
  // oldest chunk being verified is done (none when nothing is verified).
  const auto read_next = [&] {
    if (ready != nullptr || !more || spare.empty()) return;
    Chunk* chunk = spare.back();
    more = chunk->Read(**reader, read_error);
    if (chunk->size() == 0) return;
    spare.pop_back();
    if (!verifying.empty()) chunk->ReadRecords(extensions, verifying.front()->verified);
    ready = chunk;
  };
  const auto start_ready = [&]() -> Error {
    if (Error err = ready->Start(**verifier)) return err;
    verifying.push_back(ready);
    ready = nullptr;
    return {};
  };
  while (!verify_error) {
    read_next();
    while (!verify_error && ready != nullptr && verifying.size() < most_verifying) {
      verify_error = start_ready();
      read_next();
    }
    if (verify_error || verifying.empty()) break;
    Chunk* done = verifying.front();
    verifying.pop_front();
    verify_error = done->Wait();
    if (!verify_error && ready != nullptr) verify_error = start_ready();
    if (verify_error) break;
    go_on = WriteResults(*done, options.fail_fast, counts, out, write_failed);
    progress.Update(counts, **reader, false);
    spare.push_back(done);
    if (!go_on) break;
  }
  // Stopped early (--fail-fast, or a batch that failed): the chunks still
  // being verified pass over their lines, and their results are not written.
  stop.store(true, std::memory_order_relaxed);
  for (Chunk* chunk : verifying) (void)chunk->Wait();
  if (verify_error) return Refuse("verify-batch", verify_error);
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
  if (read_error) return Refuse("", read_error);
  return counts.lines == counts.ok ? kSuccess : kRefused;
}

}  // namespace tev::tevfx
