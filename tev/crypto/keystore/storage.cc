#include "tev/crypto/keystore/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "tev/crypto/keystore/storage_steps.h"

namespace tev::keystore {
namespace {

Error SystemError(int code) { return errors::New(std::strerror(code)); }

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

std::string Directory(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// Makes the directory entry of a new or renamed file durable.
int SyncDirectory(std::string_view path) {
  const std::string dir = Directory(path);
  Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;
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

// Writes `content` to the new file `fd` is open on (mode made exactly 0600),
// calling `after` after each half; 0 or the errno of the failure.
int FillNewFile(int fd, std::string_view content, const std::function<void(ReplaceStep)>& after) {
  // The mode asked for at creation is narrowed by the umask only; make it
  // exactly owner read and write.
  if (::fchmod(fd, 0600) != 0) return errno;
  const std::string_view first = content.substr(0, content.size() / 2);
  if (int failure = WriteAll(fd, first)) return failure;
  if (after) after(ReplaceStep::kHalfWritten);
  if (int failure = WriteAll(fd, content.substr(first.size()))) return failure;
  if (after) after(ReplaceStep::kWritten);
  if (::fsync(fd) != 0) return errno;
  return 0;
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
  return StoredKeyFile{.file = std::move(*file), .exposure = Exposure(st)};
}

Error RequirePrivate(std::string_view name, const StoredKeyFile& stored) {
  if (stored.exposure.empty()) return {};
  return errors::Errorf("{}: {}: it {}; \"chmod 600 {}\" mends it", name, ErrInsecureKeyFile,
                        stored.exposure, name);
}

Error CreateKeyFile(std::string_view path, std::string_view content) {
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
  int failure = FillNewFile(fd.get(), content, {});
  const int closed = fd.Close();
  if (failure == 0) failure = closed;
  if (failure == 0) failure = SyncDirectory(path);
  if (failure != 0) {
    ::unlink(name.c_str());
    return SystemError(failure);
  }
  return {};
}

Error ReplaceKeyFileObserved(std::string_view path, std::string_view content,
                             const std::function<void(ReplaceStep)>& after) {
  const std::string name(path);
  struct stat st{};
  if (::lstat(name.c_str(), &st) != 0) return SystemError(errno);
  if (!S_ISREG(st.st_mode)) {
    return errors::New("not a regular file (a link is not replaced)");
  }
  // A new name beside the old file, so that the rename stays on one file
  // system; mkostemp creates it with mode 0600 and never reuses a name.
  std::string temp = name + ".new-XXXXXX";
  Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return SystemError(errno);
  if (after) after(ReplaceStep::kCreated);
  int failure = FillNewFile(fd.get(), content, after);
  const int closed = fd.Close();
  if (failure == 0) failure = closed;
  if (failure != 0) {
    ::unlink(temp.c_str());
    return SystemError(failure);
  }
  if (after) after(ReplaceStep::kSynced);
  if (::rename(temp.c_str(), name.c_str()) != 0) {
    failure = errno;
    ::unlink(temp.c_str());
    return SystemError(failure);
  }
  if (after) after(ReplaceStep::kRenamed);
  if (int synced = SyncDirectory(path)) return SystemError(synced);
  if (after) after(ReplaceStep::kDirSynced);
  return {};
}

Error ReplaceKeyFile(std::string_view path, std::string_view content) {
  return ReplaceKeyFileObserved(path, content, {});
}

}  // namespace tev::keystore
