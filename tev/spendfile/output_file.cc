#include "tev/spendfile/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <string>

#include <fmt/format.h>

#include "tev/crypto/keystore/key_file.h"
#include "tev/crypto/keystore/keystore_v3.h"
#include "tev/crypto/keystore/locked.h"
#include "tev/errors/errorf.h"
#include "tev/spendfile/spend_file.h"
#include "tev/utils/descriptor.h"

namespace tev::spendfile {
namespace {

// A spend file already at the path is read up to this size to compare it;
// a larger file is no spend file any reader accepts.
constexpr std::size_t kMaxSpendFileBytes = std::size_t{16} << 20;
// Every key file form is at most this long.
constexpr std::size_t kMaxAnyKeyFileBytes =
    std::max(keystore::kMaxKeyFileBytes, keystore::kMaxKeystoreV3Bytes);

Error PathError(std::string_view path, int code) {
  return errors::New(fmt::format("{}: {}", path, std::strerror(code)));
}

Error Refusal(std::string_view path, const errors::Sentinel& why) {
  return errors::Errorf("{}: {}", path, why);
}

using utils::Descriptor;
using utils::WriteAll;

// Reads up to `out.size()` bytes from `fd`; the count, or -1 with errno set.
ssize_t ReadUpTo(int fd, std::span<unsigned char> out) {
  std::size_t used = 0;
  while (used < out.size()) {
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(used);
}

std::string Directory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Whether `content` is a key file of any form, or what is left of one.
bool IsKeyFile(std::string_view content) {
  if (keystore::KeyFile::Parse(content).has_value()) return true;
  if (keystore::KeystoreV3::Parse(content).has_value()) return true;
  // A damaged key file is still one: its format member as written, or a
  // plain key's text.
  if (content.find(R"("format": "tevfx-key-file")") != std::string_view::npos) return true;
  const std::size_t start = content.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && content.substr(start).starts_with("PrivateKey-");
}

// Whether writing `now` over `old` loses a spend: another transaction, or a
// signature `now` lacks.
bool Loses(const SpendFile& old, const SpendFile& now) {
  if (old.fx != now.fx || old.tx != now.tx || old.items.size() != now.items.size()) return true;
  for (std::size_t i = 0; i < old.items.size(); ++i) {
    for (const auto& [signer, signature] : old.items[i].signatures) {
      const auto kept = now.items[i].signatures.find(signer);
      if (kept == now.items[i].signatures.end() || kept->second != signature) return true;
    }
  }
  return false;
}

// What the regular file at `where` holds decides whether it may be
// replaced.
Error CheckReplaceable(std::string_view path, const std::string& where, const struct stat& st,
                       const OutputRules& rules) {
  for (const std::string_view other : rules.protect) {
    struct stat theirs{};
    if (::stat(std::string(other).c_str(), &theirs) == 0 && theirs.st_dev == st.st_dev &&
        theirs.st_ino == st.st_ino) {
      return Refusal(path, ErrOutputProtected);
    }
  }
  Descriptor fd(::open(where.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  // What cannot be read cannot be told apart from a key file.
  if (fd.get() < 0) return PathError(path, errno);
  // A key file's content is a secret: it is looked at in locked memory.
  auto head = keystore::SecretBuffer::New(kMaxAnyKeyFileBytes + 1);
  if (!head) return head.error();
  const ssize_t n = ReadUpTo(fd.get(), head->storage());
  if (n < 0) return PathError(path, errno);
  head->Resize(static_cast<std::size_t>(n));
  if (head->view().size() <= kMaxAnyKeyFileBytes && IsKeyFile(head->view())) {
    return Refusal(path, ErrOutputIsKeyFile);
  }
  if (rules.spend == nullptr || rules.force ||
      static_cast<std::uint64_t>(st.st_size) > kMaxSpendFileBytes) {
    return {};
  }
  std::string content(head->view());
  std::string more(kMaxSpendFileBytes + 1 - content.size(), '\0');
  const ssize_t rest =
      ReadUpTo(fd.get(), std::span(reinterpret_cast<unsigned char*>(more.data()), more.size()));
  if (rest < 0) return PathError(path, errno);
  content.append(more.data(), static_cast<std::size_t>(rest));
  auto old = Read(content);
  if (old && Loses(*old, *rules.spend)) return Refusal(path, ErrOutputWouldLoseSpend);
  return {};
}

// Writes `text` to what is at `where` (a FIFO or device) without replacing
// it.
Error WriteThrough(std::string_view path, const std::string& where, std::string_view text) {
  Descriptor fd(::open(where.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return PathError(path, errno);
  int failure = WriteAll(fd.get(), text);
  const int closed = fd.Close();
  if (failure == 0) failure = closed;
  return failure == 0 ? Error() : PathError(path, failure);
}

// Opens a new file with a fresh name beginning with `prefix`, asking for
// `mode` (so the umask applies to it as to any file the user makes).
int OpenFresh(const std::string& prefix, mode_t mode, std::string& name) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device source;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix;
    for (int i = 0; i < 8; ++i) name += kDigits[source() % (sizeof kDigits - 1)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Puts `text` at `where` atomically: a new file beside it, synced, renamed
// over it, the directory synced. `mode` is set exactly unless it is empty.
Error ReplaceAtomically(std::string_view path, const std::string& where, std::string_view text,
                        std::optional<mode_t> mode) {
  std::string temp;
  Descriptor fd(OpenFresh(where + ".tmp-", 0666, temp));
  if (fd.get() < 0) return PathError(path, errno);
  int failure = 0;
  if (mode && ::fchmod(fd.get(), *mode) != 0) failure = errno;
  if (failure == 0) failure = WriteAll(fd.get(), text);
  if (failure == 0 && ::fsync(fd.get()) != 0) failure = errno;
  const int closed = fd.Close();
  if (failure == 0) failure = closed;
  if (failure == 0 && ::rename(temp.c_str(), where.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temp.c_str());
    return PathError(path, failure);
  }
  Descriptor dir(::open(Directory(where).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return PathError(path, errno);
  if (::fsync(dir.get()) != 0 && errno != EINVAL) return PathError(path, errno);
  return {};
}

}  // namespace

namespace {

// What a path names, as an output: followed through a link; `exists` false
// for nothing there.
struct Target {
  std::string where;
  bool exists = false;
  struct stat st{};
};

// Resolves `path` (not "-") and refuses what is never written: a link to
// nothing, a directory, a socket or another file that is neither regular,
// a FIFO nor a device.
Result<Target> Resolve(std::string_view path) {
  Target target{.where = std::string(path), .exists = true, .st = {}};
  if (::lstat(target.where.c_str(), &target.st) != 0) {
    if (errno != ENOENT) return std::unexpected(PathError(path, errno));
    target.exists = false;
    return target;
  }
  if (S_ISLNK(target.st.st_mode)) {
    // Followed to what it names, which the rules below then judge.
    char resolved[PATH_MAX];
    if (::realpath(target.where.c_str(), resolved) == nullptr) {
      if (errno == ENOENT) {
        return std::unexpected(errors::Errorf("{}: {}: a symbolic link to nothing is not followed",
                                              path, ErrOutputNotWritable));
      }
      return std::unexpected(PathError(path, errno));
    }
    target.where = resolved;
    if (::stat(target.where.c_str(), &target.st) != 0) {
      return std::unexpected(PathError(path, errno));
    }
  }
  const mode_t mode = target.st.st_mode;
  if (S_ISDIR(mode)) return std::unexpected(PathError(path, EISDIR));
  if (!S_ISREG(mode) && !S_ISFIFO(mode) && !S_ISCHR(mode) && !S_ISBLK(mode)) {
    return std::unexpected(
        errors::Errorf("{}: {}: not a regular file, FIFO or device", path, ErrOutputNotWritable));
  }
  return target;
}

}  // namespace

Error CheckOutput(std::string_view path, const OutputRules& rules) {
  if (path == "-") return {};
  auto target = Resolve(path);
  if (!target) return target.error();
  if (!target->exists || !S_ISREG(target->st.st_mode)) return {};
  return CheckReplaceable(path, target->where, target->st, rules);
}

Error WriteOutput(std::string_view path, std::string_view text, const OutputRules& rules) {
  if (path == "-") {
    if (int failure = WriteAll(STDOUT_FILENO, text)) {
      return errors::New(fmt::format("standard output: {}", std::strerror(failure)));
    }
    return {};
  }
  auto target = Resolve(path);
  if (!target) return target.error();
  if (!target->exists) return ReplaceAtomically(path, target->where, text, std::nullopt);
  if (!S_ISREG(target->st.st_mode)) return WriteThrough(path, target->where, text);
  if (Error err = CheckReplaceable(path, target->where, target->st, rules)) return err;
  return ReplaceAtomically(path, target->where, text, target->st.st_mode & 07777);
}

}  // namespace tev::spendfile
