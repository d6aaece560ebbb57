// Writing an output where a user named it: what is written through (a FIFO,
// a device), what is followed (a link), what is replaced atomically (a
// regular file) and what is refused (a key file, a protected file, a spend
// the new one would lose).
#include "tev/spendfile/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tev/crypto/keystore/key_file.h"
#include "tev/spendfile/spend_file.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::spendfile {
namespace {

namespace sfx = secp256k1fx;

// Runs WriteOutput against real files in a scratch directory and then looks at what is left there:
// content, mode, inode, file type and the number of entries. Setup makes a new directory, two keys
// and an output that needs both signatures; teardown removes the directory again. A test places a
// file, link, FIFO or device, writes to its path, and compares both the returned error and the
// state on disk. The spend tests also build files with zero, one or two signatures from the shared
// keys and output.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place with a unique suffix, so it needs this writable string,
    // which afterwards holds the real directory name.
    std::string pattern = (std::filesystem::temp_directory_path() / "output-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    for (std::uint8_t i = 0; i < 2; ++i) {
      std::array<std::uint8_t, 32> bytes{};
      // The keys end in 1 and 2 rather than starting from 0, because zero is not a valid secp256k1
      // private key.
      bytes[31] = static_cast<std::uint8_t>(i + 1);
      keys_.push_back(secp256k1::ToPrivateKey(bytes).value());
    }
    utxo_ = {{.Locktime = 0, .Threshold = 2, .Addrs = {keys_[0].Address(), keys_[1].Address()}},
             5000};
    // Puts the owners in ascending address order while keys_ keeps its own, so keys_[0] need not
    // belong to Addrs[0].
    if (keys_[1].Address() < keys_[0].Address()) std::swap(utxo_.Addrs[0], utxo_.Addrs[1]);
  }
  // remove_all deletes symbolic links without following them, so links to system devices disappear
  // and the devices stay.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  void Put(std::string_view name, std::string_view content, mode_t mode = 0644) const {
    // The stream is a temporary, so it is flushed and closed before the chmod below, which sets
    // the mode exactly whatever the umask is. Existing content is truncated.
    std::ofstream(Path(name), std::ios::binary) << content;
    ASSERT_EQ(::chmod(Path(name).c_str(), mode), 0);
  }
  std::string Get(std::string_view name) const {
    std::ifstream f(Path(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Counts direct entries of any type, links included, so a leftover temporary file beside the
  // output shows up as one too many.
  std::size_t Entries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++n;
    return n;
  }

  // A spend of `tx` signed by the first `signers` keys.
  SpendFile Spend(std::string_view tx, std::size_t signers) const {
    const std::vector<std::uint8_t> bytes(tx.begin(), tx.end());
    const std::array<Spending, 1> spends = {Spending{.utxo = &utxo_}};
    const std::vector<ids::ShortID> chosen = utxo_.Addrs;
    SpendFile file = Create(Fx::kSecp256k1, bytes, spends, chosen).value();
    // Each pass signs the result of the one before, so signatures accumulate. With 0 the file
    // stays unsigned; more than 2 would index past keys_.
    for (std::size_t i = 0; i < signers; ++i) file = Sign(file, keys_[i]).value().file;
    return file;
  }

  std::string dir_;
  std::vector<secp256k1::PrivateKey> keys_;
  sfx::TransferOutput utxo_;
};

TEST_F(OutputFileTest, RegularFilesAndNewPathsAreReplacedAtomically) {
  ASSERT_FALSE(WriteOutput(Path("new.json"), "first\n", {}));
  EXPECT_EQ(Get("new.json"), "first\n");
  // The mode a file made by the user would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st{};
  ASSERT_EQ(::stat(Path("new.json").c_str(), &st), 0);
  // With a umask of 022, for example, 0666 becomes 0644.
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
  // An existing file keeps its mode and gets a new inode: it was replaced,
  // not written in place.
  Put("notes.txt", "old notes\n", 0640);
  struct stat before{};
  ASSERT_EQ(::stat(Path("notes.txt").c_str(), &before), 0);
  ASSERT_FALSE(WriteOutput(Path("notes.txt"), "second\n", {}));
  EXPECT_EQ(Get("notes.txt"), "second\n");
  ASSERT_EQ(::stat(Path("notes.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The old file still exists while its replacement is created beside it, so the two cannot share
  // an inode number.
  EXPECT_NE(st.st_ino, before.st_ino);
  EXPECT_EQ(Entries(), 2u);  // no temporary file left
  const Error dir = WriteOutput(dir_, "x", {});
  EXPECT_EQ(dir.Text(), dir_ + ": Is a directory");
}

TEST_F(OutputFileTest, LinksAreFollowedAndStay) {
  Put("target.json", "old\n");
  // The target is relative to the link's own directory. WriteOutput resolves it first, so the
  // rename lands on target.json and not on the link.
  std::filesystem::create_symlink("target.json", Path("link.json"));
  ASSERT_FALSE(WriteOutput(Path("link.json"), "through the link\n", {}));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.json")));
  EXPECT_EQ(Get("target.json"), "through the link\n");
  // A link to nothing is not made into a file.
  std::filesystem::create_symlink("missing.json", Path("dangling.json"));
  // Here lstat finds the link itself and realpath then fails with ENOENT, unlike a new path, where
  // lstat already finds nothing.
  const Error dangling = WriteOutput(Path("dangling.json"), "x", {});
  EXPECT_TRUE(errors::Is(dangling, ErrOutputNotWritable)) << dangling.Text();
  EXPECT_TRUE(std::filesystem::is_symlink(Path("dangling.json")));
  EXPECT_FALSE(std::filesystem::exists(Path("missing.json")));
  // A link to a key file protects the key file.
  Put("k.key", "PridwfjDmi-2wF1Sacho3o3MgUSIo1pII8Ph78U5C8IYcOCdDZzt6sH7gRbht\n", 0600);
  std::filesystem::create_symlink("k.key", Path("key-link"));
  EXPECT_TRUE(errors::Is(WriteOutput(Path("key-link"), "x", {}), ErrOutputIsKeyFile));
}

TEST_F(OutputFileTest, AFifoIsWrittenNotReplaced) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO blocks until the other end is opened too, so the reader needs its own thread.
  // It reads until WriteOutput closes its descriptor.
  std::thread reader([&] {
    std::ifstream in(Path("pipe"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    received = s.str();
  });
  const Error err = WriteOutput(Path("pipe"), "to the reader\n", {});
  // Joined before the assertion, since returning early with a joinable thread would terminate the
  // process, and before received is read.
  reader.join();
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(received, "to the reader\n");
  struct stat st{};
  ASSERT_EQ(::lstat(Path("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A character device made in the scratch folder where the kernel lets this
// process make one; elsewhere the system's own nodes, reached through a link
// in the scratch folder, stand in (and the test says so).
TEST_F(OutputFileTest, ADeviceIsWrittenNotReplaced) {
  std::string null_device = Path("null");
  std::string full_device = Path("full");
  const bool made = ::mknod(null_device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                    ::mknod(full_device.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  if (!made) {
    std::cerr << "NOTE: mknod is not permitted here (" << std::strerror(errno)
              << "); the device path is tested through links to /dev/null and /dev/full\n";
    RecordProperty("mknod", "not permitted: /dev/null and /dev/full through links");
    // The first mknod may have succeeded before the second failed, so both names are cleared;
    // removing a missing one is no error.
    std::filesystem::remove(null_device);
    std::filesystem::remove(full_device);
    std::filesystem::create_symlink("/dev/null", null_device);
    std::filesystem::create_symlink("/dev/full", full_device);
  }
  EXPECT_FALSE(WriteOutput(null_device, "gone\n", {}));
  const Error full = WriteOutput(full_device, "no room\n", {});
  // The error names the path as given, even when it is a link to /dev/full.
  EXPECT_EQ(full.Text(), full_device + ": No space left on device");
  for (const std::string& path : {null_device, full_device, std::string("/dev/full")}) {
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << path << " was replaced";
  }
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(OutputFileTest, KeyFilesAndProtectedFilesAreNeverReplaced) {
  const auto sealed = keystore::Seal(keys_[0], "pass phrase", keystore::kMinParams).value();
  struct Row {
    std::string name;
    std::string content;
  };
  // The halved file can still be recognised without parsing, by its format member, provided that
  // lies in the half kept.
  for (const Row& row : {Row{"sealed.key", sealed}, Row{"plain.key", keys_[0].String() + "\n"},
                         Row{"damaged.key", sealed.substr(0, sealed.size() / 2)}}) {
    SCOPED_TRACE(row.name);
    Put(row.name, row.content, 0600);
    // Force lifts only the check for a lost spend; the key file check comes before it and ignores
    // the flag.
    for (const bool force : {false, true}) {
      const Error err = WriteOutput(Path(row.name), "{}\n", {.force = force});
      EXPECT_TRUE(errors::Is(err, ErrOutputIsKeyFile)) << err.Text();
      EXPECT_EQ(err.Text(), Path(row.name) + ": is a key file, which is never replaced");
      EXPECT_EQ(Get(row.name), row.content);
    }
  }
  // Whatever the protected file holds, under whatever name it is reached.
  Put("held", "anything\n");
  // A hard link shares device and inode with the original, which is what the protection compares.
  std::filesystem::create_hard_link(Path("held"), Path("other-name"));
  const std::string held = Path("held");
  const std::array<std::string_view, 1> protect = {held};
  for (const std::string_view name : {"held", "other-name"}) {
    const Error err = WriteOutput(Path(name), "x", {.protect = protect, .force = true});
    EXPECT_TRUE(errors::Is(err, ErrOutputProtected)) << name << ": " << err.Text();
  }
  EXPECT_EQ(Get("held"), "anything\n");
}

TEST_F(OutputFileTest, ASpendIsReplacedOnlyByOneThatKeepsIt) {
  const SpendFile signed_once = Spend("pay 5000", 1);
  // Signed separately from signed_once, so replacing that one is accepted only if the first key
  // yields identical signature bytes both times.
  const SpendFile signed_twice = Spend("pay 5000", 2);
  const SpendFile unsigned_spend = Spend("pay 5000", 0);
  const SpendFile other = Spend("pay 4000", 0);  // another transaction of the same size
  struct Row {
    std::string name;
    const SpendFile* there;
    const SpendFile* written;
    bool refused;  // without --force
  };
  // In the last row the old file has no signatures to lose; the differing transaction alone causes
  // the refusal.
  for (const Row& row : {Row{"same", &signed_once, &signed_once, false},
                         Row{"more signatures", &signed_once, &signed_twice, false},
                         Row{"fewer signatures", &signed_twice, &signed_once, true},
                         Row{"none", &signed_once, &unsigned_spend, true},
                         Row{"another transaction", &unsigned_spend, &other, true}}) {
    SCOPED_TRACE(row.name);
    const std::string before = Write(*row.there).value();
    const std::string after = Write(*row.written).value();
    Put("spend.json", before);
    // The rules compare row.written, not the text, so both must describe the same spend.
    const Error err = WriteOutput(Path("spend.json"), after, {.spend = row.written});
    EXPECT_EQ(errors::Is(err, ErrOutputWouldLoseSpend), row.refused) << err.Text();
    EXPECT_EQ(Get("spend.json"), row.refused ? before : after);
    if (row.refused) {
      // The refusal left the old file in place, so force is tried against the same content.
      ASSERT_FALSE(WriteOutput(Path("spend.json"), after, {.spend = row.written, .force = true}));
      EXPECT_EQ(Get("spend.json"), after);
    }
  }
}

}  // namespace
}  // namespace tev::spendfile
