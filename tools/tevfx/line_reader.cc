/*
 * Reads a file or standard input line by line through a fixed buffer. `Next` takes bytes from
 * between `begin_` and `end_` and calls `Fill` when they run out, so a line may span several
 * reads. An overlong line is skipped whole, and reading can go on with the one after it.
 */
#include "tools/tevfx/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "tools/tevfx/escape.h"
#include "tools/tevfx/input.h"

namespace tev::tevfx {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 16;

std::string Describe(std::string_view path) {
  return path == kStandardInput ? std::string("standard input") : ForPeople(path);
}

}  // namespace

LineReader::LineReader(std::string path, int fd, std::size_t max_line,
                       std::optional<std::uint64_t> size)
    : path_(std::move(path)), fd_(fd), max_line_(max_line), size_(size), buffer_(kBufferBytes) {}

LineReader::~LineReader() {
  // Standard input was not opened by the reader, so it is left open.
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
  // Only a regular file has a meaningful size; for a pipe or terminal `size` stays empty.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<std::uint64_t>(st.st_size);
  return std::unique_ptr<LineReader>(new LineReader(std::string(path), fd, max_line, size));
}

// Call only when the buffer is used up, since it overwrites whatever is left. At the end of input
// it succeeds with `eof_` set and the buffer empty.
Error LineReader::Fill() {
  begin_ = 0;
  end_ = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      end_ = static_cast<std::size_t>(n);
      // Counts bytes read from the input, which can run ahead of the lines handed out.
      consumed_ += end_;
      return {};
    }
    if (n == 0) {
      eof_ = true;
      return {};
    }
    if (errno != EINTR) {
      return errors::New(fmt::format("{}: {}", Describe(path_), std::strerror(errno)));
    }
  }
}

// Appends the line, without its line feed, to what `out` already holds.
Result<LineReader::Line> LineReader::Next(std::string& out) {
  const std::size_t start = out.size();
  bool any = false;
  bool too_long = false;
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
      // With a limit of 5, "abcde" fits. If 3 bytes are stored and 4 more follow, 7 exceeds it:
      // `out` returns to its old length and the rest is skipped up to the line feed.
      if (out.size() - start + take > max_line_) {
        too_long = true;
        out.resize(start);
      } else {
        out.append(from, take);
      }
    }
    begin_ += take;
    if (nl != nullptr) {
      ++begin_;  // the line feed
      break;
    }
  }
  if (!any) return Line::kEnd;
  // A blank line that ends the input is the end, not a line: editors and
  // `echo >>` leave one.
  if (!too_long && out.size() == start) {
    // Looks ahead to see whether anything follows the blank line. "a\n\n" ends after "a", while in
    // "a\n\nb" the blank line counts and the bytes just read wait for the next call.
    if (begin_ == end_ && !eof_) {
      if (Error err = Fill()) return std::unexpected(err);
    }
    if (begin_ == end_ && eof_) return Line::kEnd;
  }
  return too_long ? Line::kTooLong : Line::kLine;
}

}  // namespace tev::tevfx
