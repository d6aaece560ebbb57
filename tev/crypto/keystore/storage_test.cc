// Key files on disk: the mode of a new file whatever the umask, the refusal
// of files others may use, the size bound, and replacement that leaves a
// complete file when it fails or is cut short at any step.
#include "tev/crypto/keystore/storage.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tev/crypto/keystore/storage_steps.h"

namespace tev::keystore {
namespace {

constexpr std::string_view kDemoKeyText =
    "PrivateKey-2nT6Gpsyn4h8LdRMRt1wEG1Mk27B9N3VWbSNnMDph2cU6uTxgt";

// Gives each test a fresh directory of its own, so that Entries() counts only what that test and
// the code under test put there.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "keystore-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs the writable string, which then holds the
    // real name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  void Write(std::string_view name, std::string_view content, mode_t mode = 0600) const {
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the mode changes. chmod then sets the exact mode, which the umask would otherwise
    // have narrowed.
    std::ofstream(Path(name), std::ios::binary) << content;
    ASSERT_EQ(::chmod(Path(name).c_str(), mode), 0);
  }
  std::string Read(std::string_view name) const {
    std::ifstream f(Path(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::size_t Entries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++n;
    return n;
  }

  std::string dir_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Drops the file type and keeps the set-id and sticky bits, so a stray one of those also fails a
  // comparison with 0600.
  return st.st_mode & 07777;
}

// Runs `body` in a child process and returns its exit status (128 + signal).
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and stream buffers inherited from the test process. A failed
  // expectation in the child would not reach the parent, so `body` must report through its return
  // value.
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit with 42 gives 42, while death by signal 9 gives 137, so a crash is not mistaken for
  // success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(StorageTest, NewFilesAreTheOwnersAloneWhateverTheUmask) {
  // 0377 takes the owner's own bits too, so only setting the mode gives 0600.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0377}}) {
    SCOPED_TRACE(mask);
    // The mask in decimal, e.g. 022 gives "k18", so each round creates a name not yet in use.
    const std::string name = "k" + std::to_string(mask);
    // The umask belongs to the whole process. It is put back before the assertions, since a failed
    // ASSERT returns at once and would leave it set for later tests.
    const mode_t old = ::umask(mask);
    const Error err = CreateKeyFile(Path(name), "content\n");
    ::umask(old);
    ASSERT_FALSE(err) << err.Text();
    // With mask 0377, a file merely created with mode 0600 would end up as 0400.
    EXPECT_EQ(ModeOf(Path(name)), 0600u);
    EXPECT_EQ(Read(name), "content\n");
    // And a replacement is too.
    const mode_t again = ::umask(mask);
    const Error replaced = ReplaceKeyFile(Path(name), "other\n");
    ::umask(again);
    ASSERT_FALSE(replaced) << replaced.Text();
    EXPECT_EQ(ModeOf(Path(name)), 0600u);
    EXPECT_EQ(Read(name), "other\n");
  }
}

TEST_F(StorageTest, CreationNeverOverwrites) {
  Write("k", "old");
  // A dangling link: its target does not exist, so a creation that followed it would succeed and
  // make "nowhere".
  std::filesystem::create_symlink(Path("nowhere"), Path("link"));
  EXPECT_EQ(CreateKeyFile(Path("k"), "new").Text(),
            "already exists; a key file is never overwritten");
  EXPECT_TRUE(CreateKeyFile(Path("link"), "new"));
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
  EXPECT_EQ(Read("k"), "old");
}

// A write that fails (here: beyond the file size limit, with SIGXFSZ
// ignored as the tool does) removes the partial file.
TEST_F(StorageTest, FailedWritesLeaveNothing) {
  const std::string path = Path("k");
  Write("old", kDemoKeyText);
  const std::string old_path = Path("old");
  // The limits are set in a child because a lowered hard limit cannot be raised again without
  // privilege, and would break later writes of the test process.
  const int status = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const Error created = CreateKeyFile(path, kDemoKeyText);
    const Error replaced = ReplaceKeyFile(old_path, "PrivateKey-11111111111111111111");
    // This is the system's text for EFBIG, which a write gets past the limit once the signal is
    // ignored; otherwise the signal would kill the child.
    const bool ok = created.Text() == "File too large" && replaced.Text() == "File too large";
    return ok ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(Read("old"), kDemoKeyText);
  EXPECT_EQ(Entries(), 1u);  // no temporary file left
}

// A limit between half and all of the content: the second half's write is
// cut short, and only continuing it meets the limit's error.
TEST_F(StorageTest, ShortWritesAreContinued) {
  const std::string path = Path("k");
  const std::string content = std::string(kDemoKeyText) + "\n";
  Write("old", content);
  const std::string old_path = Path("old");
  const std::string replacement = "PrivateKey-ZubQmorZkYvUrpVvxyLsTrFK2oUtnjfgUob8Shd5KTi9ionYB\n";
  const int status = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t bound = content.size() * 3 / 4;
    const struct rlimit limit{bound, bound};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const Error created = CreateKeyFile(path, content);
    const Error replaced = ReplaceKeyFile(old_path, replacement);
    return created.Text() == "File too large" && replaced.Text() == "File too large" ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(Read("old"), content);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(StorageTest, ReplacementRefusesASymbolicLink) {
  Write("target", kDemoKeyText);
  std::filesystem::create_symlink(Path("target"), Path("link"));
  EXPECT_EQ(ReplaceKeyFile(Path("link"), "new").Text(),
            "not a regular file (a link is not replaced)");
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(std::filesystem::read_symlink(Path("link")), Path("target"));
  EXPECT_EQ(Read("target"), kDemoKeyText);
  EXPECT_EQ(Entries(), 2u);
}

// What was synced, and whether the path already named it then.
struct SyncRecord {
  bool directory;
  ino_t inode;
  ino_t path_inode;  // of the path at the time (0: none)
};

ino_t InodeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

StorageSeams Recording(const std::string& path, std::vector<SyncRecord>& records) {
  return {.after = {}, .sync = [&records, path](int fd) {
            struct stat st{};
            EXPECT_EQ(::fstat(fd, &st), 0);
            records.push_back({S_ISDIR(st.st_mode), st.st_ino, InodeOf(path)});
            return ::fsync(fd);
          }};
}

// The new file's content is synced before any name gives it to the path,
// and the directory after: a crash leaves the old file or the new, complete.
TEST_F(StorageTest, FilesAreSyncedBeforeTheirNameAndDirectoriesAfter) {
  const std::string path = Path("k");
  const ino_t dir = InodeOf(dir_);
  {
    SCOPED_TRACE("creation");
    std::vector<SyncRecord> records;
    ASSERT_FALSE(CreateKeyFileObserved(path, "first\n", Recording(path, records)));
    const ino_t made = InodeOf(path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].directory);
    EXPECT_EQ(records[0].inode, made);
    EXPECT_TRUE(records[1].directory);
    EXPECT_EQ(records[1].inode, dir);
  }
  {
    SCOPED_TRACE("replacement");
    const ino_t old = InodeOf(path);
    std::vector<SyncRecord> records;
    ASSERT_FALSE(ReplaceKeyFileObserved(path, "second\n", Recording(path, records)));
    const ino_t made = InodeOf(path);
    ASSERT_NE(made, old);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].directory);
    EXPECT_EQ(records[0].inode, made);
    EXPECT_EQ(records[0].path_inode, old);  // synced while the path held the old file
    EXPECT_TRUE(records[1].directory);
    EXPECT_EQ(records[1].inode, dir);
    EXPECT_EQ(records[1].path_inode, made);  // and the directory after the rename
    EXPECT_EQ(Read("k"), "second\n");
  }
}

// Cut short after each step of a replacement (the process ends there, as in
// a crash), the path holds the old file or the new one, complete.
TEST_F(StorageTest, InterruptedReplacementLeavesAReadableKey) {
  const std::string new_content = "PrivateKey-ZubQmorZkYvUrpVvxyLsTrFK2oUtnjfgUob8Shd5KTi9ionYB\n";
  ASSERT_TRUE(KeyFile::Parse(new_content).has_value());
  for (int stop = 0; stop < kReplaceSteps; ++stop) {
    SCOPED_TRACE(stop);
    Write("k", std::string(kDemoKeyText) + "\n");
    const std::string path = Path("k");
    const int status = InChild([&] {
      const Error err = ReplaceKeyFileObserved(path, new_content,
                                               {.after =
                                                    [&](ReplaceStep step) {
                                                      if (static_cast<int>(step) == stop)
                                                        ::_exit(42);
                                                    },
                                                .sync = {}});
      return err ? 1 : 0;
    });
    EXPECT_EQ(status, 42);
    auto stored = ReadKeyFile(path);
    ASSERT_TRUE(stored.has_value()) << stored.error().Text();
    const std::string now = Read("k");
    const bool renamed = stop >= static_cast<int>(ReplaceStep::kRenamed);
    EXPECT_EQ(now, renamed ? new_content : std::string(kDemoKeyText) + "\n");
    // Until the new file is named, nothing but the key file is there; from
    // the naming to the rename, the named copy.
    const bool named = stop == static_cast<int>(ReplaceStep::kLinked);
    EXPECT_EQ(Entries(), named ? 2u : 1u);
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      if (e.path().filename() != "k") std::filesystem::remove(e.path());
    }
  }
}

TEST_F(StorageTest, PermissionsOthersCouldUse) {
  struct Row {
    mode_t mode;
    bool refused;
  };
  // The single-bit rows test group and others, read and write, separately. 0400 passes because an
  // owner with fewer rights exposes nothing.
  for (const Row row : {Row{0600, false}, Row{0400, false}, Row{0640, true}, Row{0604, true},
                        Row{0620, true}, Row{0602, true}, Row{0644, true}, Row{0666, true}}) {
    SCOPED_TRACE(row.mode);
    Write("k", kDemoKeyText, row.mode);
    auto stored = ReadKeyFile(Path("k"));
    // An exposed file still reads successfully; only RequirePrivate refuses it.
    ASSERT_TRUE(stored.has_value()) << stored.error().Text();
    const Error err = RequirePrivate(Path("k"), *stored);
    EXPECT_EQ(static_cast<bool>(err), row.refused);
    if (row.refused) {
      EXPECT_TRUE(errors::Is(err, ErrInsecureKeyFile));
      EXPECT_EQ(err.Text(), fmt::format("{0}: key file may be used by others: it can be read or "
                                        "written by its group or others (mode {1:04o}); "
                                        "\"chmod 600 {0}\" mends it",
                                        Path("k"), row.mode));
    }
  }
}

TEST_F(StorageTest, AnotherUsersFileIsRefused) {
  Write("k", kDemoKeyText);
  if (::chown(Path("k").c_str(), 4321, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "cannot give a file to another user here";
  }
  auto stored = ReadKeyFile(Path("k"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->another_owner);
  const Error err = RequirePrivate(Path("k"), *stored);
  EXPECT_TRUE(errors::Is(err, ErrInsecureKeyFile));
  EXPECT_NE(err.Text().find("is owned by another user (uid 4321"), std::string::npos) << err.Text();
  // chmod cannot give the file to its reader.
  EXPECT_EQ(err.Text().find("chmod 600 " + Path("k")), std::string::npos) << err.Text();
  EXPECT_NE(err.Text().find("only a key file of your own"), std::string::npos) << err.Text();
}

TEST_F(StorageTest, HardLinksAreCounted) {
  Write("k", kDemoKeyText);
  EXPECT_EQ(ReadKeyFile(Path("k")).value().links, 1u);
  std::filesystem::create_hard_link(Path("k"), Path("copy"));
  EXPECT_EQ(ReadKeyFile(Path("k")).value().links, 2u);
}

TEST_F(StorageTest, ReadingRefusals) {
  const std::string plain = std::string(kDemoKeyText) + "\n";
  // Both files hold the same key padded with spaces, one of exactly kMaxKeyFileBytes and one a
  // byte longer, so only the size decides.
  Write("at_bound", plain + std::string(kMaxKeyFileBytes - plain.size(), ' '));
  Write("over", plain + std::string(kMaxKeyFileBytes + 1 - plain.size(), ' '));
  std::filesystem::create_directory(Path("dir"));
  // No one writes to this pipe, so a blocking open for reading would hang the test here.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_TRUE(ReadKeyFile(Path("at_bound")).has_value());
  EXPECT_TRUE(errors::Is(ReadKeyFile(Path("over")).error(), ErrKeyFileTooLarge));
  EXPECT_EQ(ReadKeyFile(Path("missing")).error().Text(), "No such file or directory");
  EXPECT_EQ(ReadKeyFile(Path("dir")).error().Text(), "Is a directory");
  EXPECT_EQ(ReadKeyFile(Path("fifo")).error().Text(), "not a regular file");
}

}  // namespace
}  // namespace tev::keystore
