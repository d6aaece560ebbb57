/*
 * Replaces the content of a file through a chain of system calls that share one error number,
 * `failure`. Once it is set, the later steps are skipped, except that the descriptor is still
 * closed and the temporary file removed, and the first error is the one reported.
 */
#include "tools/tevfx/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tev::tevfx {
namespace {

Error FileError(std::string_view path, int code) {
  return errors::New(fmt::format("{}: {}", path, std::strerror(code)));
}

}  // namespace

Error WriteFileReplacing(std::string_view path, std::string_view text) {
  std::string name(path);
  std::vector<char> temp(name.begin(), name.end());
  const std::string_view suffix = ".tmp-XXXXXX";
  temp.insert(temp.end(), suffix.begin(), suffix.end());
  temp.push_back('\0');
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return FileError(path, errno);
  int failure = 0;
  // Readable by others like any file the user makes (mkstemp gives 0600).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 this gives 0666 & ~022 = 0644.
  if (::fchmod(fd, 0666 & ~mask) != 0) failure = errno;
  std::size_t written = 0;
  while (failure == 0 && written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no `errno`, so EIO stands in for it.
      failure = n < 0 ? errno : EIO;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temp.data(), name.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temp.data());
    return FileError(path, failure);
  }
  return {};
}

}  // namespace tev::tevfx
