// `tevfx verify-batch`: reads spends a chunk of lines at a time, has the
// batch verifier read and verify the chunk's lines on its threads (through
// an adapter that hands each line to the extension it names), and writes the
// chunk's results before reading on, so memory does not grow with the input.
#include "tools/tevfx/verify_batch_command.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>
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
#include "tools/tevfx/time_text.h"

namespace tev::tevfx {
namespace {

using Clock = std::chrono::steady_clock;

// The latest second the host clock can be set to.
constexpr std::uint64_t kMaxUnixTime =
    static_cast<std::uint64_t>(std::chrono::floor<std::chrono::seconds>(
                                   std::chrono::system_clock::time_point::max().time_since_epoch())
                                   .count());

// The most bytes a line may have: records are at most the codec manager's
// 256 KiB, twice that as hex.
constexpr std::size_t kMaxLineBytes = std::size_t{4} << 20;
// A chunk: so many lines, or so many bytes of them, whichever comes first.
constexpr std::size_t kChunkLines = 4096;
constexpr std::size_t kChunkBytes = std::size_t{16} << 20;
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

// The lines of one chunk, their text kept in one buffer.
struct Chunk {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset, length
  std::vector<bool> too_long;

  void Clear() {
    text.clear();
    spans.clear();
    too_long.clear();
  }
};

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
  cmd.add_option("--time", options.time,
                 "the host clock: Unix seconds (decimal digits) or an RFC 3339 date and time "
                 "such as 2033-05-18T03:33:20Z (default: now)")
      ->type_name("TIME")
      ->check(
          [](const std::string& text) {
            auto seconds = ParseTime(text, kMaxUnixTime);
            return seconds ? std::string() : std::string(seconds.error().Text());
          },
          "");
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
  Chunk chunk;
  std::vector<SpendLine> lines(kChunkLines);
  std::vector<batch::Item> items;
  items.reserve(kChunkLines);
  std::vector<Error> results(kChunkLines);
  std::string out;
  Error read_error;
  bool stopped = false;
  bool more = true;
  while (more && !stopped) {
    chunk.Clear();
    while (chunk.spans.size() < kChunkLines && chunk.text.size() < kChunkBytes) {
      const std::size_t at = chunk.text.size();
      auto next = (*reader)->Next(chunk.text);
      if (!next) {
        read_error = next.error();
        more = false;
        break;
      }
      if (*next == LineReader::Line::kEnd) {
        more = false;
        break;
      }
      chunk.spans.emplace_back(at, chunk.text.size() - at);
      chunk.too_long.push_back(*next == LineReader::Line::kTooLong);
    }
    const std::size_t n = chunk.spans.size();
    if (n == 0) break;
    items.clear();
    for (std::size_t i = 0; i < n; ++i) {
      // A line too long is kept as empty text and refused as malformed below.
      lines[i].Reset(
          std::string_view(chunk.text).substr(chunk.spans[i].first, chunk.spans[i].second));
      items.push_back(batch::Item::Transfer(&lines[i], {}, {}, {}));
    }
    const std::span<Error> chunk_results = std::span(results).first(n);
    if (Error err = (*verifier)->Verify(items, chunk_results)) return Refuse("verify-batch", err);

    out.clear();
    for (std::size_t i = 0; i < n; ++i) {
      Error result = chunk_results[i];
      bool malformed = lines[i].malformed();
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
      if (result && options.fail_fast) {
        stopped = true;
        break;
      }
    }
    WriteOut(out);
    progress.Update(counts, **reader, counts.lines == n);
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
