/*
 * Reads secrets into a SecretBuffer by two paths: a line typed on /dev/tty with echo off, or the
 * first line of a file or of standard input. ReadPassphrase takes the file path when it is given a
 * file name, while ReadHiddenLine knows the terminal only. During a hidden read, g_saved and g_tty
 * hand the old terminal settings to the signal handler, so that an interrupted prompt does not
 * leave the echo off. Being global, they allow one hidden read at a time.
 */
#include "tools/tevfx/passphrase.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "tools/tevfx/escape.h"
#include "tools/tevfx/input.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {
namespace {

// The terminal whose echo is off while a hidden line is read, for the
// signal handler that turns it back on.
int g_tty = -1;
// Has a meaning only while g_tty is not negative, so it is filled before g_tty is set.
struct termios g_saved{};

// Puts the echo back, then raises the same signal with its default action, so that the parent
// process sees a death by that signal and not an ordinary exit. It runs inside a signal handler,
// so only async-signal-safe calls may be added.
extern "C" void RestoreAndDie(int sig) {
  if (g_tty >= 0) ::tcsetattr(g_tty, TCSANOW, &g_saved);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Owns the descriptor of the terminal, or -1 when it could not be opened; test ok() before
// reading. Copies are forbidden because each would close the same descriptor.
class Terminal {
 public:
  Terminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // Loops because write may take only a part of the text. A failure other than EINTR drops the
  // rest of the prompt, and the read goes on without it.
  void Write(std::string_view text) const {
    while (!text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // One line with echo off, into `out` (line break dropped).
  Error ReadHidden(std::string_view prompt, keystore::SecretBuffer& out) const {
    struct termios old{};
    const bool is_tty = ::tcgetattr(fd_, &old) == 0;
    if (is_tty) {
      struct termios hidden = old;
      hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // ECHONL still shows the line break when ECHO is off, so the cursor leaves the prompt's line
      // after Enter.
      hidden.c_lflag |= ECHONL;
      // The order matters: settings saved, handlers installed, and only then the echo turned off,
      // so a signal never meets a silent terminal that nobody would restore.
      g_saved = old;
      g_tty = fd_;
      ::signal(SIGINT, RestoreAndDie);
      ::signal(SIGTERM, RestoreAndDie);
      ::signal(SIGHUP, RestoreAndDie);
      ::signal(SIGQUIT, RestoreAndDie);
      // TCSANOW: what was typed ahead stays to be read.
      ::tcsetattr(fd_, TCSANOW, &hidden);
    }
    Write(prompt);
    // The error is kept, not returned at once, so that the terminal is restored after a failed
    // read too.
    Error err = ReadLine(out);
    if (is_tty) {
      ::tcsetattr(fd_, TCSANOW, &old);
      g_tty = -1;
      for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, SIG_DFL);
    }
    return err;
  }

 private:
  // Reads byte by byte, so nothing after the line break is taken from the terminal. End of input
  // ends the line as well. With room for 1024 bytes, a line of 1024 passes, and one more byte
  // before the break is refused.
  Error ReadLine(keystore::SecretBuffer& out) const {
    const std::span<unsigned char> room = out.storage();
    std::size_t used = 0;
    for (;;) {
      unsigned char c = 0;
      const ssize_t n = ::read(fd_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errors::New(fmt::format("terminal: {}", std::strerror(errno)));
      if (n == 0 || c == '\n') break;
      if (used == room.size()) {
        // Drain the rest of the line, keeping none of it.
        out.Resize(used);
        out.Resize(0);
        // Left unread, the rest would be taken as input by whatever reads the terminal next.
        while (::read(fd_, &c, 1) == 1 && c != '\n') {
        }
        c = 0;
        return errors::New(fmt::format("longer than {} bytes", room.size()));
      }
      room[used++] = c;
      c = 0;
    }
    if (used > 0 && room[used - 1] == '\r') --used;
    out.Resize(used);
    return {};
  }

  int fd_;
};

// Warns when others than the owner may read the passphrase file `fd` is
// open on: a key file with that mode is refused, and its passphrase is as
// much a secret.
void WarnIfExposed(int fd, std::string_view path) {
  struct stat st{};
  // Mode 0640 leaves 040 under the mask 077 and is warned about; 0600 leaves 0 and is not. Pipes
  // and devices are skipped.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return;
  const std::string name = QuoteArgument(path);
  PrintError(fmt::format(
      "warning: the passphrase file {} can be read or written by its group or others (mode "
      "{:04o}); \"chmod 600 {}\" keeps it to you",
      name, st.st_mode & 07777, name));
}

Result<keystore::SecretBuffer> FromFile(std::string_view path) {
  const std::string name(path);
  // "-": standard input, which the caller has not given to anything else.
  const bool from_stdin = path == kStandardInput;
  // dup gives a descriptor of its own, so the close below leaves standard input open.
  const int fd =
      from_stdin ? ::dup(STDIN_FILENO) : ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return std::unexpected(errors::New(fmt::format("{}: {}", path, std::strerror(errno))));
  if (!from_stdin) WarnIfExposed(fd, path);
  // The first line only: at most the longest passphrase and its line break.
  auto content = keystore::SecretBuffer::New(kMaxPassphraseBytes + 2);
  if (!content) {
    ::close(fd);
    return std::unexpected(content.error());
  }
  const std::span<unsigned char> room = content->storage();
  std::size_t used = 0;
  int failure = 0;
  while (used < room.size()) {
    const ssize_t n = ::read(fd, room.data() + used, room.size() - used);
    if (n < 0 && errno == EINTR) continue;
    // Saved at once, since close may change errno before the message is made.
    if (n < 0) failure = errno;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
    // Stops at the first line break, because another read on a pipe or a terminal could wait for
    // input that is not needed.
    if (std::find(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(used), '\n') !=
        room.begin() + static_cast<std::ptrdiff_t>(used)) {
      break;
    }
  }
  ::close(fd);
  content->Resize(used);
  if (failure != 0)
    return std::unexpected(errors::New(fmt::format("{}: {}", path, std::strerror(failure))));
  const std::string_view text = content->view();
  std::size_t line = std::min(text.find('\n'), text.size());
  if (line == text.size() && used == room.size()) {
    return std::unexpected(
        errors::New(fmt::format("{}: passphrase longer than {} bytes", path, kMaxPassphraseBytes)));
  }
  if (line > 0 && text[line - 1] == '\r') --line;
  // With room for 1026 bytes, 1024 and CR LF just fit and pass once the CR is dropped; 1025 and a
  // plain LF fit too, but are refused here.
  if (line > kMaxPassphraseBytes) {
    return std::unexpected(
        errors::New(fmt::format("{}: passphrase longer than {} bytes", path, kMaxPassphraseBytes)));
  }
  if (line == 0) {
    return std::unexpected(
        errors::New(fmt::format("{}: the first line (the passphrase) is empty", path)));
  }
  content->Resize(line);
  return std::move(*content);
}

}  // namespace

bool HaveTerminal() { return Terminal().ok(); }

// An empty line comes back as an empty buffer, not as an error as in ReadPassphrase; the caller
// decides what it means.
Result<keystore::SecretBuffer> ReadHiddenLine(std::string_view prompt, std::size_t max_bytes) {
  const Terminal tty;
  if (!tty.ok()) return std::unexpected(Error(ErrNoTerminal));
  auto line = keystore::SecretBuffer::New(max_bytes);
  if (!line) return std::unexpected(line.error());
  if (Error err = tty.ReadHidden(prompt, *line)) return std::unexpected(err);
  return std::move(*line);
}

Result<keystore::SecretBuffer> ReadPassphrase(std::string_view file, std::string_view prompt,
                                              bool confirm) {
  if (!file.empty()) return FromFile(file);
  const Terminal tty;
  if (!tty.ok()) return std::unexpected(Error(ErrNoTerminal));
  auto first = keystore::SecretBuffer::New(kMaxPassphraseBytes);
  if (!first) return std::unexpected(first.error());
  if (Error err = tty.ReadHidden(prompt, *first)) return std::unexpected(err);
  // Tested before the second prompt, so a bare Enter is not asked for again.
  if (first->size() == 0) return std::unexpected(errors::New("empty passphrase"));
  if (!confirm) return std::move(*first);
  auto second = keystore::SecretBuffer::New(kMaxPassphraseBytes);
  if (!second) return std::unexpected(second.error());
  if (Error err = tty.ReadHidden("again: ", *second)) return std::unexpected(err);
  if (first->view() != second->view()) {
    return std::unexpected(errors::New("the two passphrases differ"));
  }
  return std::move(*first);
}

}  // namespace tev::tevfx
