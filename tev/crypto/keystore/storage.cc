#include "tev/crypto/keystore/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "tev/crypto/keystore/storage_steps.h"
#include "tev/errors/errorf.h"
#include "tev/utils/descriptor.h"

namespace tev::keystore {
namespace {

Error SystemError(int code) { return errors::New(std::strerror(code)); }

using utils::Descriptor;
using utils::WriteAll;

std::string Directory(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// fsync, or the seam's replacement for it; 0 or the errno of the failure.
int Sync(const StorageSeams& seams, int fd) {
  const int status = seams.sync ? seams.sync(fd) : ::fsync(fd);
  return status == 0 ? 0 : errno;
}

// Makes the directory entry of a new or renamed file durable.
int SyncDirectory(std::string_view path, const StorageSeams& seams) {
  const std::string dir = Directory(path);
  Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  // A directory that cannot be synced (EINVAL) keeps its entries as the
  // file system does.
  if (int failure = Sync(seams, fd.get()); failure != 0 && failure != EINVAL) return failure;
  return 0;
}

std::string Exposure(const struct stat& st) {
  if (st.st_uid != ::geteuid()) {
    return fmt::format("is owned by another user (uid {}, not {})", st.st_uid, ::geteuid());
  }
  if ((st.st_mode & 077) != 0) {
    return fmt::format("can be read or written by its group or others (mode {:04o})",
                       st.st_mode & 07777);
  }
  return {};
}

// Writes `content` to the new file `fd` is open on (mode made exactly 0600)
// and syncs it, calling `after` after each half; 0 or the errno of the
// failure.
int FillNewFile(int fd, std::string_view content, const StorageSeams& seams) {
  const auto& after = seams.after;
  // The mode asked for at creation is narrowed by the umask only; make it
  // exactly owner read and write.
  if (::fchmod(fd, 0600) != 0) return errno;
  const std::string_view first = content.substr(0, content.size() / 2);
  if (int failure = WriteAll(fd, first)) return failure;
  if (after) after(ReplaceStep::kHalfWritten);
  if (int failure = WriteAll(fd, content.substr(first.size()))) return failure;
  if (after) after(ReplaceStep::kWritten);
  return Sync(seams, fd);
}

// A new unnamed file in `dir`, mode 0600; -1 with errno set where the file
// system has none (EOPNOTSUPP; EISDIR from a kernel that does not know them).
int OpenUnnamed(const std::string& dir) {
  return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

// Gives the unnamed file `fd` a fresh name beginning with `prefix`, written
// to `name`; 0 or the errno of the failure.
int LinkUnnamed(int fd, const std::string& prefix, std::string& name) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const std::string proc = fmt::format("/proc/self/fd/{}", fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix;
    for (int i = 0; i < 6; ++i) name += kDigits[randombytes_uniform(sizeof kDigits - 1)];
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == EEXIST) continue;
    // Without /proc, linking the descriptor itself needs a privilege.
    if (errno != ENOENT) return errno;
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace

Result<StoredKeyFile> ReadKeyFile(std::string_view path) {
  const std::string name(path);
  // Non-blocking, so that a FIFO is refused instead of waited on.
  Descriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(SystemError(errno));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(SystemError(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(SystemError(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(errors::New("not a regular file"));
  }
  // One byte more than allowed, so that an oversized file is noticed.
  auto content = SecretBuffer::New(kMaxKeyFileBytes + 1);
  if (!content) return std::unexpected(content.error());
  std::size_t used = 0;
  const std::span<unsigned char> storage = content->storage();
  while (used < storage.size()) {
    const ssize_t n = ::read(fd.get(), storage.data() + used, storage.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(SystemError(errno));
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  content->Resize(used);
  if (used > kMaxKeyFileBytes) {
    return std::unexpected(Error(ErrKeyFileTooLarge));
  }
  auto file = KeyFile::Parse(content->view());
  if (!file) return std::unexpected(file.error());
  return StoredKeyFile{.file = std::move(*file),
                       .exposure = Exposure(st),
                       .another_owner = st.st_uid != ::geteuid(),
                       .links = static_cast<std::uint64_t>(st.st_nlink)};
}

Error RequirePrivate(std::string_view name, const StoredKeyFile& stored) {
  if (stored.exposure.empty()) return {};
  if (stored.another_owner) {
    // chmod cannot change an owner, and only root can: the remedy is a copy
    // the reader owns, made by whoever may read the file.
    return errors::Errorf(
        "{}: {}: it {}; only a key file of your own is used (a copy made with \"cp {} NEW\" and "
        "\"chmod 600 NEW\" is yours)",
        name, ErrInsecureKeyFile, stored.exposure, name);
  }
  return errors::Errorf("{}: {}: it {}; \"chmod 600 {}\" mends it", name, ErrInsecureKeyFile,
                        stored.exposure, name);
}

Error CreateKeyFileObserved(std::string_view path, std::string_view content,
                            const StorageSeams& seams) {
  const std::string name(path);
  // O_EXCL refuses every existing entry, links included, so nothing that is
  // already there is ever written through.
  Descriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
  if (fd.get() < 0) {
    if (errno == EEXIST) {
      return errors::New("already exists; a key file is never overwritten");
    }
    return SystemError(errno);
  }
  const StorageSeams no_steps{.after = {}, .sync = seams.sync};
  int failure = FillNewFile(fd.get(), content, no_steps);
  const int closed = fd.Close();
  if (failure == 0) failure = closed;
  if (failure == 0) failure = SyncDirectory(path, seams);
  if (failure != 0) {
    ::unlink(name.c_str());
    return SystemError(failure);
  }
  return {};
}

Error CreateKeyFile(std::string_view path, std::string_view content) {
  return CreateKeyFileObserved(path, content, {});
}

Error ReplaceKeyFileObserved(std::string_view path, std::string_view content,
                             const StorageSeams& seams) {
  const std::string name(path);
  const auto& after = seams.after;
  struct stat st{};
  if (::lstat(name.c_str(), &st) != 0) return SystemError(errno);
  if (!S_ISREG(st.st_mode)) {
    return errors::New("not a regular file (a link is not replaced)");
  }
  // The new file is made in the old one's directory, so that the rename
  // stays on one file system. It has no name until it is complete and
  // synced: a process killed before then leaves nothing behind. Where the
  // file system has no unnamed files, mkostemp gives a fresh name at once.
  const std::string prefix = name + ".new-";
  std::string temp;
  int opened = OpenUnnamed(Directory(path));
  const bool unnamed = opened >= 0;
  if (!unnamed) {
    if (errno != EOPNOTSUPP && errno != EISDIR) return SystemError(errno);
    temp = prefix + "XXXXXX";
    opened = ::mkostemp(temp.data(), O_CLOEXEC);
    if (opened < 0) return SystemError(errno);
  }
  Descriptor fd(opened);
  bool named = !unnamed;
  if (after) after(ReplaceStep::kCreated);
  int failure = FillNewFile(fd.get(), content, seams);
  if (failure == 0) {
    if (after) after(ReplaceStep::kSynced);
    if (unnamed) {
      failure = LinkUnnamed(fd.get(), prefix, temp);
      named = failure == 0;
    }
  }
  const int closed = fd.Close();
  if (failure == 0) failure = closed;
  if (failure != 0) {
    if (named) ::unlink(temp.c_str());
    return SystemError(failure);
  }
  if (after) after(ReplaceStep::kLinked);
  if (::rename(temp.c_str(), name.c_str()) != 0) {
    failure = errno;
    ::unlink(temp.c_str());
    return SystemError(failure);
  }
  if (after) after(ReplaceStep::kRenamed);
  if (int synced = SyncDirectory(path, seams)) return SystemError(synced);
  if (after) after(ReplaceStep::kDirSynced);
  return {};
}

Error ReplaceKeyFile(std::string_view path, std::string_view content) {
  return ReplaceKeyFileObserved(path, content, {});
}

}  // namespace tev::keystore
