// `tevfx verify-batch`: reads spends a chunk of lines at a time and has the
// batch verifier read and verify the chunk's lines on its threads (through
// an adapter that hands each line to the extension it names). Two chunks are
// in flight: while one is verified, this thread writes the results of the
// one before it and reads the next into that one's buffers, so the verifying
// threads do not wait for input or output, and memory does not grow with the
// input.
#include "tools/tevfx/verify_batch_command.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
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
#include "tools/tevfx/escape.h"
#include "tools/tevfx/extension.h"
#include "tools/tevfx/line_reader.h"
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

inline constinit const errors::Sentinel errNotALine{"the line is not read as a spend"};

// What the batch verifier verifies: each item's transaction is its line,
// which this adapter reads and verifies with the extension the line names.
class LineAdapter final : public secp256k1fx::Extension {
 public:
  explicit LineAdapter(LineExtensions extensions) : extensions_(extensions) {}

  Error Initialize(secp256k1fx::VM*) override { return {}; }
  Error Bootstrapping() override { return {}; }
  Error Bootstrapped() override { return {}; }
  Error VerifyTransfer(const secp256k1fx::UnsignedTx* tx, const reflect::Any&, const reflect::Any&,
                       const reflect::Any&) const override {
    // Only SpendLine items are ever handed to the verifier.
    auto* line = const_cast<SpendLine*>(static_cast<const SpendLine*>(tx));
    return line->Check(extensions_);
  }
  Error VerifyOperation(const secp256k1fx::UnsignedTx*, const reflect::Any&, const reflect::Any&,
                        std::span<const reflect::Any>) const override {
    return errNotALine;
  }

 private:
  const LineExtensions extensions_;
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
    out += fmt::format("{{\"line\": {}, \"ok\": true}}\n", line);
    return;
  }
  out += fmt::format("{{\"line\": {}, \"ok\": false, \"error\": ", line);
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
  std::vector<batch::Item> items;
  std::vector<Error> results = std::vector<Error>(kChunkLines);

  Chunk() { items.reserve(kChunkLines); }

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
      items.push_back(batch::Item::Transfer(&lines[i], {}, {}, {}));
    }
    return more;
  }

  std::span<Error> Results() { return std::span(results).first(size()); }
};

// Appends the chunk's results to `out` and counts them; false when
// `fail_fast` stops at one of them.
bool WriteResults(Chunk& chunk, bool fail_fast, Counts& counts, std::string& out) {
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
  WriteOut(out);
  return go_on;
}

}  // namespace

CLI::App& AddVerifyBatchCommand(CLI::App& app, VerifyBatchOptions& options) {
  CLI::App& cmd = *app.add_subcommand(
      "verify-batch",
      "verify a file of spends, one JSON object a line, on many threads; one JSON result a line");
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
  return cmd;
}

int RunVerifyBatch(const VerifyBatchOptions& options) {
  auto secp256k1 = Extension::Open(FxName::kSecp256k1);
  if (!secp256k1) return Refuse("extension", secp256k1.error());
  auto property = Extension::Open(FxName::kProperty);
  if (!property) return Refuse("extension", property.error());
  for (Extension* ext : {secp256k1->get(), property->get()}) {
    if (!options.time.empty()) {
      const std::uint64_t seconds = ParseTime(options.time, kMaxUnixTime).value();
      ext->host().Clock().Set(std::chrono::system_clock::time_point(
          std::chrono::seconds(static_cast<std::int64_t>(seconds))));
    }
    if (Error err = ext->Bootstrap()) return Refuse("bootstrap", err);
  }
  const LineAdapter adapter({secp256k1->get(), property->get()});
  auto verifier = batch::Verifier::New(
      adapter, {.threads = options.threads, .stop_at_first_failure = options.fail_fast});
  if (!verifier) return Refuse("verifier", verifier.error());

  auto reader = LineReader::Open(options.file, kMaxLineBytes);
  if (!reader) return Refuse("", reader.error());

  const Clock::time_point start = Clock::now();
  Progress progress;
  Counts counts;
  std::array<Chunk, 2> chunks;
  Chunk* current = &chunks[0];
  Chunk* previous = &chunks[1];  // verified, its results not yet written
  bool have_previous = false;
  std::string out;
  Error read_error;
  bool more = current->Read(**reader, read_error);
  while (current->size() > 0) {
    // With --fail-fast a failure in the chunk before ends the run before
    // this one is verified.
    if (options.fail_fast && have_previous &&
        batch::FirstFailure(previous->Results()) < previous->size())
      break;
    Error verify_error;
    std::jthread verifying;
    try {
      verifying = std::jthread([&verifier, &verify_error, current] {
        verify_error = (*verifier)->Verify(current->items, current->Results());
      });
    } catch (const std::system_error& e) {
      return Refuse("verify-batch", errors::New(std::string("cannot start a thread: ") + e.what()));
    }
    {
      if (have_previous) {
        (void)WriteResults(*previous, options.fail_fast, counts, out);
        progress.Update(counts, **reader, false);
      }
      // The chunk just written takes the next lines.
      previous->spans.clear();
      if (more) more = previous->Read(**reader, read_error);
      verifying.join();
    }
    if (verify_error) return Refuse("verify-batch", verify_error);
    std::swap(current, previous);
    have_previous = true;
  }
  if (have_previous) {
    (void)WriteResults(*previous, options.fail_fast, counts, out);
    progress.Update(counts, **reader, true);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  progress.Clear();
  const double verified = static_cast<double>(counts.ok + counts.refused);
  std::fputs(fmt::format("verify-batch: {} lines, {} ok, {} refused, {} malformed, {:.3f} s, "
                         "{:.0f} spends/s\n",
                         counts.lines, counts.ok, counts.refused, counts.malformed, seconds,
                         seconds > 0 ? verified / seconds : 0)
                 .c_str(),
             stderr);
  if (read_error) return Refuse("", read_error);
  return counts.lines == counts.ok ? kSuccess : kRefused;
}

}  // namespace tev::tevfx
