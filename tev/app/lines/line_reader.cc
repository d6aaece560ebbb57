/*
 * Reads lines through a fixed buffer that `Fill` reloads and `Take` drains. `Next` and `Skip` are
 * both `Take`, with and without a place to keep the bytes. `begin_` and `end_` bound the unread
 * part of the buffer, while `position_` follows the file offset, which decides when a range is
 * finished. `OpenRange` seeks and skips once so that the first `Next` starts on a line boundary.
 */
#include "tev/app/lines/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "tev/app/text_escape.h"

namespace tev::lines {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 16;

std::string Describe(std::string_view path) {
  return path == kStandardInput ? std::string("standard input") : app::ForPeople(path);
}

}  // namespace

LineReader::LineReader(std::string path, int fd, std::size_t max_line,
                       std::optional<std::uint64_t> size)
    : path_(std::move(path)), fd_(fd), max_line_(max_line), size_(size), buffer_(kBufferBytes) {}

LineReader::~LineReader() {
  // Standard input was not opened here, so it is left open.
  if (fd_ != STDIN_FILENO) ::close(fd_);
}

Result<std::unique_ptr<LineReader>> LineReader::Open(std::string_view path, std::size_t max_line) {
  int fd = STDIN_FILENO;
  if (path != kStandardInput) {
    const std::string name(path);
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return std::unexpected(
          errors::New(fmt::format("{}: {}", Describe(path), std::strerror(errno))));
    }
  }
  std::optional<std::uint64_t> size;
  struct stat st{};
  // Pipes and terminals leave `size` empty, which is how `OpenRange` tells that it cannot seek in
  // the input.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<std::uint64_t>(st.st_size);
  return std::unique_ptr<LineReader>(new LineReader(std::string(path), fd, max_line, size));
}

Result<std::unique_ptr<LineReader>> LineReader::OpenRange(std::string_view path,
                                                          std::size_t max_line, std::uint64_t begin,
                                                          std::optional<std::uint64_t> end) {
  if (path == kStandardInput) {
    return std::unexpected(errors::New("a range of lines is read from a file, not standard input"));
  }
  auto reader = Open(path, max_line);
  if (!reader) return reader;
  LineReader& r = **reader;
  if (!r.size_) {
    return std::unexpected(errors::New(
        fmt::format("{}: a range of lines is read from a regular file", Describe(path))));
  }
  r.end_of_range_ = end;
  if (begin == 0) return reader;
  // The range's first line starts after the first line feed at or after the
  // byte before `begin`: a line that starts before `begin` belongs to the
  // range before.
  const auto at = static_cast<off_t>(begin - 1);
  // In "ab\ncd\n", `begin` 3 seeks to byte 2 and skips just the line feed, so "cd" is kept.
  // `begin` 1 seeks to byte 0 and skips "ab", which started earlier.
  if (::lseek(r.fd_, at, SEEK_SET) != at) {
    return std::unexpected(
        errors::New(fmt::format("{}: {}", Describe(path), std::strerror(errno))));
  }
  // The seek bypasses `Take`, so the offset has to be set by hand before the skip advances it.
  r.position_ = begin - 1;
  auto skipped = r.Skip();
  if (!skipped) return std::unexpected(skipped.error());
  return reader;
}

// Overwrites the buffer from its start, so it may be called only once every buffered byte has been
// used. The end of the input is not an error: it sets `eof_` and leaves the buffer empty.
Error LineReader::Fill() {
  begin_ = 0;
  end_ = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      end_ = static_cast<std::size_t>(n);
      consumed_ += end_;
      return {};
    }
    if (n == 0) {
      eof_ = true;
      return {};
    }
    // A read interrupted by a signal is simply tried again.
    if (errno != EINTR) {
      return errors::New(fmt::format("{}: {}", Describe(path_), std::strerror(errno)));
    }
  }
}

Result<LineReader::Line> LineReader::Next(std::string& out) { return Take(&out); }

Result<LineReader::Line> LineReader::Skip() { return Take(nullptr); }

Result<LineReader::Line> LineReader::Take(std::string* out) {
  if (PastRange()) return Line::kEnd;
  const std::size_t start = out != nullptr ? out->size() : 0;
  std::size_t kept = 0;
  std::size_t length = 0;  // of the line, kept or not
  bool any = false;
  // With nowhere to store bytes, a skipped line takes the same path as one already found too long.
  bool too_long = out == nullptr;
  for (;;) {
    if (begin_ == end_) {
      if (eof_) break;
      if (Error err = Fill()) return std::unexpected(err);
      if (eof_) break;
    }
    const char* from = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* nl = std::memchr(from, '\n', available);
    const std::size_t take =
        nl == nullptr ? available : static_cast<std::size_t>(static_cast<const char*>(nl) - from);
    any = true;
    if (!too_long) {
      // With a bound of 4, "abcd" is kept and "abcde" is not. The resize also removes pieces
      // appended from earlier buffers, but leaves what the caller had in `out`.
      if (kept + take > max_line_) {
        too_long = true;
        out->resize(start);
      } else {
        out->append(from, take);
        kept += take;
      }
    }
    begin_ += take;
    position_ += take;
    length += take;
    if (nl != nullptr) {
      ++begin_;  // the line feed
      ++position_;
      break;
    }
  }
  if (!any) return Line::kEnd;
  // A blank line that ends the input is the end, not a line: editors and
  // `echo >>` leave one.
  if (length == 0) {
    // Whether a blank line is the last shows only by reading on. The buffer is used up here, so
    // refilling loses nothing, and any bytes found wait for the next call.
    if (begin_ == end_ && !eof_) {
      if (Error err = Fill()) return std::unexpected(err);
    }
    if (begin_ == end_ && eof_) return Line::kEnd;
  }
  return too_long && out != nullptr ? Line::kTooLong : Line::kLine;
}

}  // namespace tev::lines
