// SPDX-License-Identifier: MIT
#include "tev/crypto/agent/socket_path.h"
#include "tev/errors/errorf.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tev::agent {

// Builds the default path from the environment and prepares a socket's parent directory, returning
// failures as errors. The two functions share no state.
Result<std::string> DefaultSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::unexpected(Error(ErrNoRuntimeDirectory));
  std::string path(runtime);
  path += '/';
  path += kSocketDirectory;
  path += '/';
  path += kSocketName;
  return path;
}

Error PrepareSocketDirectory(std::string_view socket_path, bool allow_shared) {
  // The `>=` keeps a byte for the closing NUL: with a 108-byte `sun_path`, 107 characters pass and
  // 108 fail.
  if (socket_path.empty() || socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    return ErrSocketPathTooLong;
  }
  // "a.sock" gives ".", "/a.sock" gives "/", and "/run/x/a.sock" gives "/run/x".
  const std::size_t slash = socket_path.rfind('/');
  const std::string dir = slash == std::string_view::npos ? std::string(".")
                          : slash == 0                    ? std::string("/")
                                       : std::string(socket_path.substr(0, slash));
  // Creates the last component only, so a missing parent is an error. EEXIST goes on to the checks
  // below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return errors::Errorf("cannot make the agent's directory {}: {}", dir, std::strerror(errno));
  }
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) {
    return errors::Errorf("{}: {}", dir, std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode))
    return errors::Errorf("{}: {}: not a directory", ErrUnsafeSocketDirectory, dir);
  if (allow_shared) return {};
  // Mode 0750 fails, since 0750 & 077 is 050.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return errors::Errorf("{}: {} (chmod 700 {})", ErrUnsafeSocketDirectory, dir, dir);
  }
  return {};
}

}  // namespace tev::agent
