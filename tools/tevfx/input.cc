/*
 * Reads whole inputs into memory under a size bound and turns hex text into bytes. ReadInput opens
 * the path through Input, whose constructor records a failure for OpenError to report, so
 * OpenError has to be asked before the first Read. HexArgument sends an argument straight to
 * ParseHex, but standard input through ReadInput and ParseWrappedHex, which drops the line breaks
 * first. Error texts name their source through Describe.
 */
#include "tools/tevfx/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "tev/utils/formatting/encoding.h"
#include "tools/tevfx/escape.h"

namespace tev::tevfx {
namespace {

// Paths go through QuoteArgument, so a secret key given by mistake where a file name belongs is
// not repeated in the error.
std::string Describe(std::string_view path) {
  return path == kStandardInput ? std::string("standard input") : QuoteArgument(path);
}

Error SystemError(std::string_view path, int code) {
  return errors::New(fmt::format("{}: {}", Describe(path), std::strerror(code)));
}

Error TooLarge(std::string_view path, std::size_t max_bytes) {
  return errors::New(fmt::format("{}: larger than {} bytes", Describe(path), max_bytes));
}

// An open descriptor, closed when the holder goes (standard input stays open).
class Input {
 public:
  explicit Input(std::string_view path) : path_(path) {
    if (path == kStandardInput) {
      fd_ = STDIN_FILENO;
      return;
    }
    // A string_view need not end in a null byte, which open requires.
    const std::string name(path);
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    // Saved at once, because later calls may change errno before OpenError is asked.
    if (fd_ < 0) error_ = errno;
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    if (fd_ >= 0 && fd_ != STDIN_FILENO) ::close(fd_);
  }

  Error OpenError() const { return error_ == 0 ? Error() : SystemError(path_, error_); }

  // Reads up to `room` bytes into `at`; 0 at the end. A directory or another
  // unreadable object fails here.
  Result<std::size_t> Read(char* at, std::size_t room) {
    for (;;) {
      const ssize_t n = ::read(fd_, at, room);
      // A short read is a normal result; ReadInput keeps calling until it gets 0.
      if (n >= 0) return static_cast<std::size_t>(n);
      // A read interrupted by a signal before it got any data is simply tried again.
      if (errno != EINTR) return std::unexpected(SystemError(path_, errno));
    }
  }

 private:
  // A view, not a copy: the caller's path has to outlive this object.
  std::string_view path_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace

Result<std::vector<std::uint8_t>> ReadInput(std::string_view path, std::size_t max_bytes) {
  Input in(path);
  if (Error err = in.OpenError()) return std::unexpected(err);
  std::vector<std::uint8_t> out;
  std::array<char, 65536> chunk{};
  for (;;) {
    auto n = in.Read(chunk.data(), chunk.size());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    // Tested before the chunk is added, so `out` stays within the bound. Exactly max_bytes is
    // accepted: with a bound of 10 and 8 bytes held, a chunk of 2 passes and a chunk of 3 is
    // refused.
    if (out.size() + *n > max_bytes) return std::unexpected(TooLarge(path, max_bytes));
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  // Text made only of blanks gives an empty view; without this the arithmetic below would start
  // from npos.
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

Result<std::vector<std::uint8_t>> ParseHex(std::string_view text) {
  text = Trim(text);
  // Only the lower-case prefix is removed. It is put back below, so \"0xab\" and \"ab\" both reach
  // the decoder as \"0xab\".
  if (text.starts_with("0x")) text.remove_prefix(2);
  // The encoding's reader wants its prefix; an empty text is no bytes.
  return formatting::Decode(formatting::HexNC, "0x" + std::string(text));
}

Result<std::vector<std::uint8_t>> ParseWrappedHex(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') digits += c;
  }
  return ParseHex(digits);
}

Result<std::vector<std::uint8_t>> HexArgument(std::string_view argument) {
  if (argument != kStandardInput) return ParseHex(argument);
  auto text = ReadInput(kStandardInput, kMaxInputBytes);
  if (!text) return std::unexpected(text.error());
  return ParseWrappedHex(
      std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

}  // namespace tev::tevfx
