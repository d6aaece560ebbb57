// SPDX-License-Identifier: MIT
#include "tev/crypto/agent/confirm.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tev::agent {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Goes on after partial and interrupted writes. Any other failure drops the rest of the text
// silently, and the caller carries on.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Trims blanks at both ends and ignores case, so " Yes\r" counts as yes; an empty line does not.
bool IsYes(std::string line) {
  // Takes `unsigned char` because `isspace` is undefined for negative values other than EOF.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!line.empty() && blank(static_cast<unsigned char>(line.back()))) line.pop_back();
  const auto first = std::ranges::find_if_not(line, blank);
  line.erase(line.begin(), first);
  std::ranges::transform(line, line.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return line == "y" || line == "yes";
}

// Gives `kYes` only for a complete line that `IsYes` accepts. End of input, a read error or an
// overlong line is `kNo`; running out of time, or a failing `poll`, is `kTimedOut`.
ConfirmAnswer Ask(int in, int out, std::chrono::milliseconds timeout,
                  const ConfirmQuestion& question) {
  // What was typed before the question is no answer to it.
  if (::isatty(in) == 1) (void)::tcflush(in, TCIFLUSH);
  WriteAll(out, ConfirmPrompt(question));
  const SteadyTime deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  for (;;) {
    // Computed afresh each round against the fixed deadline, so slow typing does not extend the
    // time allowed.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{in, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // One byte at a time: what follows the line is left for the next question.
    char c = 0;
    const ssize_t n = ::read(in, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Input that ends before a newline is refused, even if "yes" was already typed.
    if (n <= 0) {
      WriteAll(out, "\nrefused\n");
      return ConfirmAnswer::kNo;
    }
    if (c == '\n') {
      const bool yes = IsYes(std::move(line));
      WriteAll(out, yes ? "signed\n" : "refused\n");
      return yes ? ConfirmAnswer::kYes : ConfirmAnswer::kNo;
    }
    line.push_back(c);
    // Bounds the memory a line can take: the 257th character without a newline refuses.
    if (line.size() > 256) {
      WriteAll(out, "\nrefused\n");
      return ConfirmAnswer::kNo;
    }
  }
  WriteAll(out, "\nno answer in time: refused\n");
  return ConfirmAnswer::kTimedOut;
}

}  // namespace

std::string ConfirmPrompt(const ConfirmQuestion& question) {
  return fmt::format("sign with {} for client pid {}? [y/N] ", question.address.String(),
                     question.pid);
}

Confirmer TerminalConfirmer(int in, int out, std::chrono::milliseconds timeout) {
  // Captures the descriptor numbers only, so both must stay open for as long as the returned
  // function is used.
  return [in, out, timeout](const ConfirmQuestion& question) {
    return Ask(in, out, timeout, question);
  };
}

}  // namespace tev::agent
