// The line reader: whole files and byte ranges cut anywhere read every line
// exactly once; a line longer than the bound is passed over to its end and
// reported, in a range too; a blank last line is the end, not a line.
#include "tev/app/lines/line_reader.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tev::lines {
namespace {

constexpr std::string_view kTooLong = "<too long>";

class TempFile {
 public:
  explicit TempFile(std::string_view content) {
    char name[] = "/tmp/line_reader_test_XXXXXX";
    const int fd = ::mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
      ::close(fd);
    }
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Every line the reader gives, a line too long as `kTooLong`.
std::vector<std::string> ReadAll(LineReader& reader) {
  std::vector<std::string> lines;
  for (;;) {
    std::string line;
    auto next = reader.Next(line);
    EXPECT_TRUE(next.has_value());
    if (!next || *next == LineReader::Line::kEnd) return lines;
    lines.push_back(*next == LineReader::Line::kTooLong ? std::string(kTooLong) : line);
  }
}

std::vector<std::string> ReadRange(const std::string& path, std::size_t max_line,
                                   std::uint64_t begin, std::optional<std::uint64_t> end) {
  auto reader = LineReader::OpenRange(path, max_line, begin, end);
  EXPECT_TRUE(reader.has_value()) << begin;
  if (!reader) return {};
  return ReadAll(**reader);
}

TEST(LineReaderTest, RangesCutAnywhereReadEveryLineOnce) {
  struct Case {
    std::string_view content;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a"}},  // the blank last line is the end
      {"a\n\nbb\nccc", {"a", "", "bb", "ccc"}},
      {"a\n\nbb\nccc\n", {"a", "", "bb", "ccc"}},
      {"\n\n\n", {"", ""}},
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\ny",
       {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "content \"" << c.content << "\"");
    const TempFile file(c.content);
    auto whole = LineReader::Open(file.path(), 1 << 10);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(ReadAll(**whole), c.lines);
    EXPECT_EQ(ReadRange(file.path(), 1 << 10, 0, std::nullopt), c.lines);
    // Two ranges end to end, and three, cut at every byte (and past the end).
    for (std::uint64_t k = 0; k <= c.content.size() + 1; ++k) {
      auto lines = ReadRange(file.path(), 1 << 10, 0, k);
      const auto rest = ReadRange(file.path(), 1 << 10, k, std::nullopt);
      lines.insert(lines.end(), rest.begin(), rest.end());
      EXPECT_EQ(lines, c.lines) << "cut at " << k;
      for (std::uint64_t m = k; m <= c.content.size() + 1; ++m) {
        auto three = ReadRange(file.path(), 1 << 10, 0, k);
        for (const auto& [from, to] :
             {std::pair<std::uint64_t, std::optional<std::uint64_t>>{k, m}, {m, std::nullopt}}) {
          const auto part = ReadRange(file.path(), 1 << 10, from, to);
          three.insert(three.end(), part.begin(), part.end());
        }
        EXPECT_EQ(three, c.lines) << "cut at " << k << " and " << m;
      }
    }
  }
}

TEST(LineReaderTest, ALineLongerThanTheBoundIsPassedOverToItsEnd) {
  const TempFile file("abc\nabcdefghij\nxy\nabcde");
  auto whole = LineReader::Open(file.path(), 4);
  ASSERT_TRUE(whole.has_value());
  const std::vector<std::string> expected = {"abc", std::string(kTooLong), "xy",
                                             std::string(kTooLong)};
  EXPECT_EQ(ReadAll(**whole), expected);
  // The range the long line starts in reads it (as too long), whatever part
  // of it the range covers; the next range starts after it.
  for (std::uint64_t cut : {5, 9, 14}) {
    auto lines = ReadRange(file.path(), 4, 0, cut);
    const auto rest = ReadRange(file.path(), 4, cut, std::nullopt);
    lines.insert(lines.end(), rest.begin(), rest.end());
    EXPECT_EQ(lines, expected) << "cut at " << cut;
  }
  auto skipping = LineReader::Open(file.path(), 4);
  ASSERT_TRUE(skipping.has_value());
  int skipped = 0;
  for (auto next = (*skipping)->Skip(); next && *next != LineReader::Line::kEnd;
       next = (*skipping)->Skip()) {
    EXPECT_EQ(*next, LineReader::Line::kLine);  // Skip counts lines of any length
    ++skipped;
  }
  EXPECT_EQ(skipped, 4);
}

TEST(LineReaderTest, RefusesWhatCannotBeRead) {
  const auto missing = LineReader::Open("/nonexistent/spends.jsonl", 64);
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().Text().find("/nonexistent/spends.jsonl"), std::string::npos);
  const auto stdin_range = LineReader::OpenRange(std::string(kStandardInput), 64, 0, 10);
  ASSERT_FALSE(stdin_range.has_value());
  EXPECT_NE(stdin_range.error().Text().find("not standard input"), std::string::npos);
  const auto directory = LineReader::OpenRange("/tmp", 64, 0, std::nullopt);
  ASSERT_FALSE(directory.has_value());
  EXPECT_NE(directory.error().Text().find("regular file"), std::string::npos);
}

}  // namespace
}  // namespace tev::lines
