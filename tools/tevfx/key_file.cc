#include "tools/tevfx/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "tools/tevfx/escape.h"
#include "tools/tevfx/input.h"
#include "tools/tevfx/secret.h"

namespace tev::tevfx {
namespace {

Error FileError(std::string_view path, std::string_view what) {
  return errors::New(fmt::format("{}: {}", QuoteArgument(path), what));
}

// Writes all of `bytes`; 0 or the errno of the failure.
int WriteAll(int fd, std::string_view bytes) {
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

}  // namespace

Result<secp256k1::PrivateKey> ReadKeyFile(std::string_view path) {
  SecretText content(kMaxKeyFileBytes + 1);
  if (Error err = ReadSecret(path, content)) return std::unexpected(err);
  const std::string name = path == kStandardInput ? "standard input" : QuoteArgument(path);
  secp256k1::PrivateKey key;
  if (Error err = key.UnmarshalText(Trim(content.view()))) {
    return std::unexpected(errors::Errorf("{}: {}", name, err));
  }
  // The parser takes "null" for "no change"; a key file must hold a key.
  if (!key.HasScalar()) return std::unexpected(errors::New(fmt::format("{}: holds no key", name)));
  return key;
}

Error WriteKeyFile(std::string_view path, const secp256k1::PrivateKey& key) {
  const std::string name(path);
  // O_EXCL refuses every existing entry, links included, so nothing that is
  // already there is ever written through.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return FileError(path, "already exists; a key file is never overwritten");
    return FileError(path, std::strerror(errno));
  }
  const SecretText text(key.String());
  int failure = 0;
  // The mode asked for at creation is narrowed by the umask only; make it
  // exactly owner read and write.
  if (::fchmod(fd, 0600) != 0) failure = errno;
  if (failure == 0) failure = WriteAll(fd, text.view());
  if (failure == 0) failure = WriteAll(fd, "\n");
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    ::unlink(name.c_str());
    return FileError(path, std::strerror(failure));
  }
  return {};
}

}  // namespace tev::tevfx
