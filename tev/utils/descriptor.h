// Owning a POSIX file descriptor and writing through it, for the library's
// file writers (key files, spend files and other outputs).
//
// `Descriptor` closes its descriptor when it goes, unless `Close` did so
// first and reported the result; `WriteAll` writes every byte or reports the
// errno of the failure, continuing after short writes and interruptions.
// Neither keeps state beyond the descriptor: safe from any thread for
// distinct descriptors.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace tev::utils {

// A descriptor closed when the holder goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; 0 or the errno of the failure.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Writes all of `bytes`; 0 or the errno of the failure (EIO where the system
// writes nothing and reports no error).
inline int WriteAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace tev::utils
