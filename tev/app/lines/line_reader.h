// SPDX-License-Identifier: MIT
// LineReader: the lines of a file or of standard input, read as they come
// with a bounded buffer, for commands that take one record a line (JSON
// Lines).
//
// A line ends at a line feed (not part of the line) or at the end of the
// input; a final line feed does not start another line. A line longer than
// the bound is not kept: its bytes are skipped up to its end and it is
// reported as too long, so that memory never grows with the input. Used by
// one thread.
//
// A reader may also be given a byte range of a regular file: it reads the
// lines that start in the range, the last of them to its end wherever that
// is. So the ranges of a file, end to end, read every line exactly once,
// whatever the ranges' sizes, and a line longer than a range is still read
// by the range it starts in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::lines {

// "-" names standard input.
inline constexpr std::string_view kStandardInput = "-";

class LineReader {
 public:
  enum class Line { kLine, kTooLong, kEnd };

  // `path` or, for "-", standard input.
  static Result<std::unique_ptr<LineReader>> Open(std::string_view path, std::size_t max_line);
  // The lines of the file `path` that start at byte `begin` or after it and
  // before byte `end` (none: the end of the file).
  static Result<std::unique_ptr<LineReader>> OpenRange(std::string_view path, std::size_t max_line,
                                                       std::uint64_t begin,
                                                       std::optional<std::uint64_t> end);

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Appends the next line to `out` (nothing for a line too long or at the
  // end). A blank line that is the last of the input is the end.
  Result<Line> Next(std::string& out);
  // Passes over the next line without keeping it: kLine, or kEnd.
  Result<Line> Skip();

  // The input's size when it is a regular file.
  std::optional<std::uint64_t> size() const { return size_; }
  // The bytes read so far.
  std::uint64_t consumed() const { return consumed_; }

 private:
  LineReader(std::string path, int fd, std::size_t max_line, std::optional<std::uint64_t> size);
  Error Fill();
  // The next line's bytes to `out` unless `keep` is false or it is too long.
  Result<Line> Take(std::string* out);
  // Whether the next line starts at or after the range's end.
  bool PastRange() const { return end_of_range_ && position_ >= *end_of_range_; }

  std::string path_;
  int fd_;
  std::size_t max_line_;
  std::optional<std::uint64_t> size_;
  std::uint64_t consumed_ = 0;
  // The offset in the file of the next byte to be handed out, and the end of
  // the range (none: the whole input).
  std::uint64_t position_ = 0;
  std::optional<std::uint64_t> end_of_range_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

}  // namespace tev::lines
#pragma GCC visibility pop
