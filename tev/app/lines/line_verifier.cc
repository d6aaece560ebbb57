// The chunk loop of LineVerifier.
//
// On more than one thread, two chunks are verified at once and a third is
// read meanwhile: the threads that are done with the older chunk's lines go
// on with the newer one's while the last few of the older are verified, so no
// thread waits for the slowest line of a chunk (a thread the machine holds
// back for milliseconds would otherwise hold them all back). The calling
// thread waits for the older chunk, starts the one it read, writes the older
// one's results and reads the next lines into its buffers, then reads those
// lines into records until the older of the chunks being verified is done;
// the verifying threads read the lines it did not reach. So the verifying
// threads do not wait for input or output, spend their time on signatures
// wherever the calling thread keeps up, and memory does not grow with the
// input. On one thread one chunk is verified while the next is read.
#include "tev/app/lines/line_verifier.h"

#include <array>
#include <deque>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tev/app/text_escape.h"
#include "tev/errors/errorf.h"

namespace tev::lines {
namespace {

// A chunk: so many lines, or so many bytes of them, whichever comes first.
constexpr std::size_t kChunkLines = 1024;
constexpr std::size_t kChunkBytes = std::size_t{4} << 20;

inline constinit const errors::Sentinel errLineCancelled{"not verified: the run is stopping"};

void AppendResult(std::string& out, std::string_view file, std::uint64_t line, const Error& err) {
  const auto append = [&out](std::string_view piece) { out += piece; };
  out += '{';
  if (!file.empty()) {
    out += "\"file\":";
    app::WriteJSONString(file, append);
    out += ',';
  }
  if (!err) {
    out += fmt::format("\"line\":{},\"ok\":true}}\n", line);
    return;
  }
  out += fmt::format("\"line\":{},\"ok\":false,\"error\":", line);
  app::WriteJSONString(err.Text(), append);
  out += "}\n";
}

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

// Appends the chunk's results to `out`, numbered on from `counts.lines`
// (counted from `first_line`), and counts them; false when `fail_fast`
// stops at one of them.
bool AppendResults(Chunk& chunk, const LineVerifier::Numbering& numbering, bool fail_fast,
                   LineCounts& counts, std::string& out) {
  out.clear();
  const std::span<Error> results = chunk.Results();
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    Error result = results[i];
    bool malformed = chunk.lines[i].malformed();
    if (chunk.too_long[i]) {
      result = errors::New(fmt::format("the line is longer than {} bytes", kMaxLineBytes));
      malformed = true;
    }
    AppendResult(out, numbering.file, numbering.first_line + counts.lines, result);
    ++counts.lines;
    if (!result) {
      ++counts.ok;
    } else if (malformed) {
      ++counts.malformed;
    } else {
      ++counts.refused;
    }
    if (result && fail_fast) return false;
  }
  return true;
}

}  // namespace

LineVerifier::~LineVerifier() = default;

Result<std::unique_ptr<LineVerifier>> LineVerifier::Open(const Options& options) {
  std::unique_ptr<LineVerifier> v(new LineVerifier());
  v->options_ = options;
  auto secp256k1 = app::Extension::OpenAt(app::FxName::kSecp256k1, options.time);
  if (!secp256k1) return std::unexpected(secp256k1.error());
  auto property = app::Extension::OpenAt(app::FxName::kProperty, options.time);
  if (!property) return std::unexpected(property.error());
  v->secp256k1_ = *std::move(secp256k1);
  v->property_ = *std::move(property);
  v->extensions_ = {v->secp256k1_.get(), v->property_.get()};
  auto verifier = batch::Verifier::New(
      {.threads = options.threads, .stop_at_first_failure = options.fail_fast});
  if (!verifier) return std::unexpected(errors::Errorf("verifier: {}", verifier.error()));
  v->verifier_ = *std::move(verifier);
  return v;
}

Result<LineVerifier::Run> LineVerifier::Verify(LineReader& reader, const Numbering& numbering,
                                               const Write& write, const Written& written) {
  stop_.store(false, std::memory_order_relaxed);
  const std::size_t most_verifying = verifier_->threads() > 1 ? 2 : 1;
  Run run;
  std::array<Chunk, 3> chunks = {Chunk(extensions_, stop_), Chunk(extensions_, stop_),
                                 Chunk(extensions_, stop_)};
  std::vector<Chunk*> spare = {&chunks[0], &chunks[1]};
  if (most_verifying > 1) spare.push_back(&chunks[2]);
  std::deque<Chunk*> verifying;  // oldest first
  Chunk* ready = nullptr;        // read, not yet verifying
  bool more = true;
  std::string out;
  Error verify_error;
  // Reads the next chunk into `ready`, and its lines into records until the
  // oldest chunk being verified is done (none when nothing is verified).
  const auto read_next = [&] {
    if (ready != nullptr || !more || spare.empty()) return;
    Chunk* chunk = spare.back();
    more = chunk->Read(reader, run.read_error);
    if (chunk->size() == 0) return;
    spare.pop_back();
    if (!verifying.empty()) chunk->ReadRecords(extensions_, verifying.front()->verified);
    ready = chunk;
  };
  const auto start_ready = [&]() -> Error {
    if (Error err = ready->Start(*verifier_)) return err;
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
    const bool go_on = AppendResults(*done, numbering, options_.fail_fast, run.counts, out);
    if (!write(out)) {
      run.write_stopped = true;
      break;
    }
    if (written) written(run.counts);
    spare.push_back(done);
    if (!go_on) {
      run.stopped = true;
      break;
    }
  }
  // Stopped early (fail-fast, or a batch that failed): the chunks still
  // being verified pass over their lines, and their results are not written.
  stop_.store(true, std::memory_order_relaxed);
  for (Chunk* chunk : verifying) (void)chunk->Wait();
  if (verify_error) return std::unexpected(verify_error);
  return run;
}

}  // namespace tev::lines
