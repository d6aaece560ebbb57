// Key files through the tool: encrypted by default, a passphrase from a file
// or the terminal (never the command line), import and passphrase change,
// the refusal of key files others may use, old plain files, bounds, and what
// a failed write leaves.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/utils/formatting/encoding.h"
#include "tools/tevfx/run_tool.h"
#include "tools/tevfx/tevfx_test_util.h"

namespace tev::tevfx::testing {
namespace {

// The cheapest sealing: the tests derive in microseconds.
const std::vector<std::string> kCheap = {"--kdf-iterations", "1", "--kdf-memory", "8"};

// The mask keeps the permission bits with setuid, setgid and sticky and drops the file type: a
// regular file's 0100600 comes back as 0600. If stat fails, the failure is recorded without
// stopping the test, and the zeroed struct makes the result 0.
mode_t ModeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The secret key a `--print-secret` run printed.
std::string PrintedSecret(const std::string& out) {
  // The key text ends at a quote or a newline, so the same cut works for JSON and for plain
  // output. With neither after it, find_first_of gives npos and substr clamps the length to the
  // end of the output.
  const std::size_t at = out.find("PrivateKey-");
  if (at == std::string::npos) return {};
  return out.substr(at, out.find_first_of("\"\n", at) - at);
}

// The signer's address of a `sign --json` run over 01 02 03.
std::string Signer(const Outcome& signed_run) {
  // The first "0x" in the output has to start the signature. 132 characters are the prefix and 130
  // hex digits, which decode to 65 bytes. A missing or undecodable signature gives an empty
  // string, which no address equals.
  const std::size_t at = signed_run.out.find("0x");
  if (at == std::string::npos) return {};
  auto sig = formatting::Decode(formatting::HexNC, signed_run.out.substr(at, 132));
  if (!sig) return {};
  const std::vector<std::uint8_t> message = {1, 2, 3};
  // The address is recovered from the signature and the message hash alone. A signature by another
  // key, or over other bytes, therefore shows up as a different address or an empty string when
  // the caller compares.
  auto signer = secp256k1::RecoverPublicKeyFromHash(hashing::ComputeHash256(message), *sig);
  return signer ? (*signer)->Address().String() : std::string();
}

// Fixture for tests that run the tool inside dir_, with passphrase files ready under fixed names.
// The tests also use demo.key without writing it, so the base class's SetUp has to provide it.
class KeyFileTest : public ToolTest {
 protected:
  // The base SetUp runs first because the writes need its directory. The three files differ in
  // their first line: one ends in a plain newline, one in CR LF, and one is empty with text after
  // it, so a reader that skipped ahead to the second line would be caught.
  void SetUp() override {
    ToolTest::SetUp();
    dir_.Write("pass", "a passphrase of tests\n");
    dir_.Write("other-pass", "another passphrase\r\n");
    dir_.Write("empty-pass", "\nsecond line\n");
  }

  // A new encrypted key file `name` under "pass"; returns the secret.
  std::string NewEncrypted(const std::string& name) {
    // The directory is the tool's working directory, so bare names such as "pass" resolve there.
    // --print-secret is what lets a test know the secret inside a sealed file.
    const Outcome made = RunTool(
        With({"key", "new", "--out", name, "--passphrase-file", "pass", "--print-secret"}, kCheap),
        dir_.path());
    // EXPECT and not ASSERT, since a fatal assertion needs a function returning void. After a
    // failed run the caller goes on, possibly with an empty secret.
    EXPECT_EQ(made.status, 0) << made.err;
    return PrintedSecret(made.out);
  }
};

// The hex form of a secret key, which key import reads, is never quoted
// back: not in the parser's complaints and not in a file error, whole or cut
// to the quoting bound.
TEST_F(KeyFileTest, HexSecretsAreNotEchoed) {
  // The hex form is taken as the last entry of SecretForms. The size check stops the test if that
  // order changes, because searching for some other form would let the checks below pass without
  // testing anything.
  const std::string hex = SecretForms(kDemoKeyText).back();
  ASSERT_EQ(hex.size(), 64u);
  // 24 of the 64 digits are searched for, so a message that quotes only the beginning of the
  // secret is caught as well as one that quotes it whole.
  const std::string piece = hex.substr(0, 24);
  // The secret is put where it does not belong: as a stray argument of import and show, and as the
  // file name of --key. The 0x and 0X prefixes are there because a check for exactly 64 hex digits
  // would miss them.
  const std::vector<std::vector<std::string>> lines = {
      {"key", "import", "--out", "k.key", "--passphrase-file", "pass", hex},
      {"key", "import", "--out", "k.key", "--passphrase-file", "pass", "0x" + hex},
      {"sign", "--key", hex, "--hex", "0x010203"},
      {"sign", "--key", "0x" + hex, "--hex", "0x010203"},
      {"sign", "--key", "0X" + hex, "--hex", "0x010203", "--json"},
      {"key", "show", "demo.key", hex},
  };
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(args[0] + " " + args[2]);
    const Outcome outcome = RunTool(args, dir_.path());
    EXPECT_NE(outcome.status, 0);
    EXPECT_EQ(outcome.err.find(piece), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out.find(piece), std::string::npos) << outcome.out;
    // The sign and show runs must also say that something was withheld. The import runs are held
    // only to failing without quoting the secret.
    if (args[0] == "sign" || args[1] == "show") {
      EXPECT_NE(outcome.err.find("not shown"), std::string::npos) << outcome.err;
    }
  }
}

// A passphrase file others may read is used, with a warning naming the
// chmod that mends it; "-" is standard input, where standard input is not
// also the key, the spend file or the secret being imported.
TEST_F(KeyFileTest, PassphraseFiles) {
  NewEncrypted("e.key");
  const std::vector<std::string> sign = {"sign", "--key", "e.key", "--hex", "0x010203", "--json"};
  // This run comes before the chmod below and is the baseline twice over: it must give no warning
  // while the file is private, and its signer is compared with that of the piped run.
  Outcome quiet = RunTool(With(sign, {"--passphrase-file", "pass"}), dir_.path());
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("warning"), std::string::npos) << quiet.err;
  ASSERT_EQ(::chmod((dir_.path() + "/pass").c_str(), 0644), 0);
  const Outcome warned = RunTool(With(sign, {"--passphrase-file", "pass"}), dir_.path());
  ASSERT_EQ(warned.status, 0) << warned.err;
  EXPECT_NE(warned.err.find("warning: the passphrase file pass can be read or written by its "
                            "group or others (mode 0644); \"chmod 600 pass\" keeps it to you"),
            std::string::npos)
      << warned.err;

  // The passphrase arrives on standard input here, so the widened mode of the file "pass" plays no
  // part. The same signer as before shows that the same key was opened.
  const Outcome piped =
      RunTool(With(sign, {"--passphrase-file", "-"}), dir_.path(), "a passphrase of tests\n");
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(Signer(piped), Signer(quiet));

  // Standard input carries the whole encrypted key file, which leaves nothing to read a passphrase
  // from. This counts as a failed run with status 1, while the combinations below are usage errors
  // with status 2.
  const Outcome both_key =
      RunTool({"sign", "--key", "-", "--passphrase-file", "-", "--hex", "0x01"}, dir_.path(),
              dir_.Read("e.key"));
  EXPECT_EQ(both_key.status, 1) << both_key.err;
  EXPECT_NE(both_key.err.find("cannot both come from standard input"), std::string::npos)
      << both_key.err;
  for (const std::vector<std::string>& args : {
           // The first element spells out its type so that the list's element type can be deduced;
           // the bare braces after it cannot supply one.
           std::vector<std::string>{"key", "passwd", "e.key", "--passphrase-file", "-",
                                    "--new-passphrase-file", "-"},
           {"key", "import", "--out", "i.key", "--passphrase-file", "-"},
           {"spend", "sign", "--key", "e.key", "--passphrase-file", "-", "-"},
       }) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Outcome usage = RunTool(args, dir_.path(), "a passphrase of tests\n");
    EXPECT_EQ(usage.status, 2) << usage.err;
    EXPECT_NE(usage.err.find("standard input"), std::string::npos) << usage.err;
  }
}

// The secret printed at creation is the reference for the whole test: the file must not contain
// it, the signature must recover to its address, and the public output must show that same
// address.
TEST_F(KeyFileTest, EncryptedByDefaultAndSigns) {
  const std::string secret = NewEncrypted("k");
  ASSERT_FALSE(secret.empty());
  EXPECT_EQ(ModeOf(dir_.File("k")), 0600u);
  const std::string content = dir_.Read("k");
  // Sealed files are JSON with the address first, while plain ones begin with "PrivateKey-", so
  // the opening characters tell the two formats apart.
  EXPECT_TRUE(content.starts_with("{\n  \"address\": ")) << content;
  EXPECT_NE(content.find("\"format\": \"tevfx-key-file\""), std::string::npos);
  // Neither the secret, nor its CB58 text, nor its hex digits.
  for (const std::string& form : SecretForms(secret)) {
    EXPECT_EQ(content.find(form), std::string::npos) << "the key file holds a form of the secret";
  }
  secp256k1::PrivateKey key;
  // UnmarshalText returns an error that tests false on success, so ASSERT_FALSE means the printed
  // text parsed as a key.
  ASSERT_FALSE(key.UnmarshalText(secret));
  const std::string address = key.Address().String();

  const Outcome signed_run =
      RunTool({"sign", "--key", "k", "--passphrase-file", "pass", "--hex", "0x010203", "--json"},
              dir_.path());
  ASSERT_EQ(signed_run.status, 0) << signed_run.err;
  EXPECT_EQ(Signer(signed_run), address);
  ExpectNoSecret(signed_run, SecretForms(secret));

  // The public forms are in the clear: no passphrase needed.
  const Outcome shown = RunTool({"key", "show", "k"}, dir_.path());
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("address:          " + address + "\n"), std::string::npos);

  // An old plain key file still signs.
  const Outcome plain =
      RunTool({"sign", "--key", "demo.key", "--hex", "0x010203", "--json"}, dir_.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(Signer(plain), kDemoAddress);
}

TEST_F(KeyFileTest, Refusals) {
  // The cheap parameters used here end up in the file, and the "memoryKiB" edit below searches for
  // exactly that value.
  NewEncrypted("k");
  // The wide modes go on copies because the first rows need "k" itself to stay private; otherwise
  // they would be refused for its mode before reaching the passphrase.
  std::filesystem::copy_file(dir_.File("k"), dir_.File("shared.key"));
  ASSERT_EQ(::chmod(dir_.File("shared.key").c_str(), 0644), 0);
  std::filesystem::copy_file(dir_.File("demo.key"), dir_.File("plain-shared.key"));
  // 0640 opens the file to the group alone, so the check is exercised without any bit for others
  // being set.
  ASSERT_EQ(::chmod(dir_.File("plain-shared.key").c_str(), 0640), 0);
  // A file whose memory parameter is 64 GiB, otherwise well formed.
  std::string huge = dir_.Read("k");
  // The 15 characters replaced are the whole text searched for, comma included. 67108864 KiB is 64
  // times the 1048576 KiB limit. If the text were not found, replace would throw on npos instead
  // of leaving the file unedited.
  huge.replace(huge.find("\"memoryKiB\": 8,"), 15, "\"memoryKiB\": 67108864,");
  dir_.Write("huge.key", huge);
  std::string future = dir_.Read("k");
  // Only the digit changes, in a 12-character match, so the rest of the file is still a valid
  // version 1 file and the version is the one thing to object to.
  future.replace(future.find("\"version\": 1"), 12, "\"version\": 2");
  dir_.Write("future.key", future);
  // Tail shared by the refusal and the warning. The warning row cuts off the final newline in
  // order to append its own ending.
  const std::string exposed =
      ": key file may be used by others: it can be read or written by its group or others "
      "(mode 0644); \"chmod 600 shared.key\" mends it\n";
  const std::vector<std::string> sign = {"sign", "--hex", "0x01", "--key"};
  // Each row gives a title, the arguments, the exit status, then the expected standard output and
  // standard error. An exposed encrypted file is refused for signing but not for "key show", which
  // needs only its public part; an exposed plain file is refused even there, as it holds the
  // secret itself.
  Run({
      {"wrong passphrase", With(sign, {"k", "--passphrase-file", "other-pass"}), 1, kNothing,
       "tevfx: k: wrong passphrase or damaged file\n"},
      {"empty passphrase line", With(sign, {"k", "--passphrase-file", "empty-pass"}), 1, kNothing,
       "tevfx: empty-pass: the first line (the passphrase) is empty\n"},
      {"missing passphrase file", With(sign, {"k", "--passphrase-file", "nowhere"}), 1, kNothing,
       "tevfx: nowhere: No such file or directory\n"},
      {"no passphrase and no terminal", With(sign, {"k"}), 1, kNothing,
       "tevfx: k: encrypted: no terminal to ask the passphrase on; give --passphrase-file FILE\n"},
      {"readable by others", With(sign, {"shared.key", "--passphrase-file", "pass"}), 1, kNothing,
       "tevfx: shared.key" + exposed},
      {"readable by others, allowed",
       With(sign, {"shared.key", "--passphrase-file", "pass", "--allow-insecure-key-file"}), 0,
       Expect::Re("signature: " + kHex130 + "\nsigner:    [1-9A-HJ-NP-Za-km-z]+\n"),
       "tevfx: warning: shared.key" + exposed.substr(0, exposed.size() - 1) +
           " (used anyway: --allow-insecure-key-file)\n"},
      {"plain and readable by its group",
       {"key", "show", "plain-shared.key"},
       1,
       kNothing,
       "tevfx: plain-shared.key: key file may be used by others: it can be read or written by "
       "its group or others (mode 0640); \"chmod 600 plain-shared.key\" mends it\n"},
      {"encrypted and readable by others: the public forms are shown",
       {"key", "show", "shared.key"},
       0,
       Expect::Re("public key: [^]*"),
       kNothing},
      {"64 GiB of memory", With(sign, {"huge.key", "--passphrase-file", "pass"}), 1, kNothing,
       "tevfx: huge.key: key-derivation parameters out of bounds: 1 iterations and 67108864 KiB, "
       "where 1 to 10 iterations and 8 to 1048576 KiB are accepted\n"},
      {"unknown version",
       {"key", "show", "future.key"},
       1,
       kNothing,
       "tevfx: future.key: unknown key file version 2 (this reader knows version 1)\n"},
      {"passphrase on the command line is no option",
       {"key", "new", "--out", "x.key", "--passphrase", "secret"},
       2,
       kNothing,
       Expect::Re("tevfx: .*--passphrase.*\n" + kUsageHint)},
  });
}

TEST_F(KeyFileTest, NewKeyFileOptions) {
  // Usage errors exit with 2 and end in the usage hint. The last row asks for 1048577 KiB, one
  // more than the largest accepted value, so it pins the exact edge of the range.
  Run({
      {"empty file name",
       {"key", "new", "--out", ""},
       2,
       kNothing,
       "tevfx: --out needs a file name (it was empty)\n" + kUsageHint},
      {"plain on request, and said so",
       {"key", "new", "--out", "plain.key", "--unencrypted"},
       0,
       Expect::Re("[^]*key file:         plain\\.key\n"),
       "tevfx: note: plain.key holds the secret key unencrypted (--unencrypted)\n"},
      {"no terminal and no passphrase file",
       {"key", "new", "--out", "t.key"},
       2,
       kNothing,
       "tevfx: no terminal to ask the passphrase on; give --passphrase-file FILE, or "
       "--unencrypted\n" +
           kUsageHint},
      {"both forms",
       {"key", "new", "--out", "t.key", "--unencrypted", "--passphrase-file", "pass"},
       2,
       kNothing,
       "tevfx: --unencrypted and --passphrase-file exclude each other\n" + kUsageHint},
      {"a passphrase without a file",
       {"key", "new", "--passphrase-file", "pass"},
       2,
       kNothing,
       "tevfx: --unencrypted and --passphrase-file apply to the key file of --out\n" + kUsageHint},
      {"parameters beyond the bounds",
       {"key", "new", "--out", "t.key", "--passphrase-file", "pass", "--kdf-memory", "1048577"},
       2,
       kNothing,
       Expect::Re("tevfx: --kdf-memory: .*\n" + kUsageHint)},
  });
  // Three of the rows above name t.key and all of them must fail, so its absence shows that
  // options are refused before any file is created.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("t.key")));
  EXPECT_TRUE(dir_.Read("plain.key").starts_with("PrivateKey-"));
}

// Whatever the umask, exactly owner read and write.
TEST_F(KeyFileTest, ModeIsExactly0600) {
  // Each mask breaks a different shortcut. Under 0 nothing is stripped, so the tool must ask for a
  // narrow mode itself. Under 0377 a file created with 0600 would come out as 0400, since the mask
  // takes the owner's write bit, so the mode has to be set explicitly as well.
  for (const char* mask : {"0", "077", "0377"}) {
    SCOPED_TRACE(mask);
    const std::string name = std::string("m") + mask + ".key";
    // The umask is inherited from the parent process, so a shell sets it for the one command and
    // the test process keeps its own.
    const Outcome made =
        RunShell(std::string("umask ") + mask + "; tevfx key new --out " + name +
                     " --passphrase-file pass --kdf-iterations 1 --kdf-memory 8" + " >/dev/null",
                 dir_.path());
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(ModeOf(dir_.File(name)), 0600u);
  }
}

// A write that fails (the file size limit here) leaves no key file behind;
// a key file kept while standard output fails is reported.
TEST_F(KeyFileTest, FailedWrites) {
  // Both forms are tried because the plain and the sealed content must both be cleaned up after a
  // failure.
  for (const char* form : {"--unencrypted", "--passphrase-file pass --kdf-memory 8"}) {
    SCOPED_TRACE(form);
    // With a limit of 0 an empty file can still be created, but the first byte written fails with
    // EFBIG. The kernel also raises SIGXFSZ, which kills a process by default, so the tool has to
    // outlive that signal to print its message and exit with 1.
    const Outcome made =
        RunShell(std::string("ulimit -f 0; tevfx key new --out k ") + form, dir_.path());
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.out, "");
    EXPECT_EQ(made.err, "tevfx: k: File too large\n");
    // Creation itself succeeds under the limit, so an empty "k" would remain here unless the tool
    // removed it.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("k")));
  }
  // Writes to /dev/full fail with ENOSPC. The key file is written in full before the output fails,
  // so the error has to name it, or the user might take the failed run to have made no key.
  const Outcome full =
      RunShell("tevfx key new --out kept.key --unencrypted >/dev/full", dir_.path());
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err,
            "tevfx: note: kept.key holds the secret key unencrypted (--unencrypted)\n"
            "tevfx: cannot write to standard output; the key file kept.key was written\n");
  EXPECT_TRUE(dir_.Read("kept.key").starts_with("PrivateKey-"));
}

// The size bound is the key store's: 4096 bytes are read, 4097 are not.
TEST_F(KeyFileTest, SizeBound) {
  // The padding is computed from the key text, so the totals are 4096 and 4097 bytes whatever its
  // length. Both files hold the same valid key followed by spaces, which leaves the size as the
  // only difference.
  const std::string plain = std::string(kDemoKeyText) + "\n";
  dir_.Write("at-bound.key", plain + std::string(4096 - plain.size(), ' '));
  dir_.Write("over.key", plain + std::string(4097 - plain.size(), ' '));
  // The optional sixth column is what the tool gets on standard input. The limit is the same
  // there, but the message names standard input and not a file.
  Run({
      {"exactly 4096 bytes",
       {"key", "show", "at-bound.key"},
       0,
       Expect::Re("public key: [^]*"),
       kNothing},
      {"4097 bytes",
       {"key", "show", "over.key"},
       1,
       kNothing,
       "tevfx: over.key: key file larger than 4096 bytes\n"},
      {"exactly 4096 bytes on standard input",
       {"key", "show", "-"},
       0,
       Expect::Re("public key: [^]*"),
       kNothing,
       plain + std::string(4096 - plain.size(), ' ')},
      {"4097 bytes on standard input",
       {"key", "show", "-"},
       1,
       kNothing,
       "tevfx: standard input: larger than 4096 bytes\n",
       plain + std::string(4097 - plain.size(), ' ')},
  });
}

TEST_F(KeyFileTest, Import) {
  // The demo key in hex. Importing it must give the same address as importing the key's text,
  // which ties the two input forms together.
  const std::string demo_hex = "eae54118a8fc4dc6199c09f4ae3c2c772faf3a1852885fa3d8bb280f4f57ec7b";
  // The secret comes in on standard input, the last column. "PrivateKe" stops short of the full
  // prefix and is refused for its form, while the text with the bad checksum has the prefix and
  // fails later, in decoding. The overwrite row supplies a good key, so the existing file is the
  // only reason to refuse.
  Run({
      {"the key's text",
       With({"key", "import", "--out", "a.key", "--passphrase-file", "pass"}, kCheap), 0,
       Expect::Re("[^]*address:          " + std::string(kDemoAddress) +
                  "\n[^]*key file:         a\\.key\n"),
       kNothing, std::string(kDemoKeyText) + "\n"},
      {"64 hex digits",
       With({"key", "import", "--out", "b.key", "--passphrase-file", "pass"}, kCheap), 0,
       Expect::Re("[^]*address:          " + std::string(kDemoAddress) + "\n[^]*"), kNothing,
       demo_hex + "\n"},
      {"not a key", With({"key", "import", "--out", "c.key", "--passphrase-file", "pass"}, kCheap),
       1, kNothing, "tevfx: secret key: neither PrivateKey-... nor 64 hex digits\n", "PrivateKe\n"},
      {"a bad checksum",
       {"key", "import", "--out", "c.key", "--unencrypted"},
       1,
       kNothing,
       "tevfx: secret key: invalid input checksum\n",
       "PridxwbHms-6cD5Nksvw7t0YhWIRy2bQE6Gs27R3W5MCkJWcZMrt9gE4kIwew\n"},
      {"no file",
       {"key", "import"},
       2,
       kNothing,
       Expect::Re("tevfx: --out is required\n" + kUsageHint),
       std::string(kDemoKeyText) + "\n"},
      {"never overwrites",
       {"key", "import", "--out", "demo.key", "--unencrypted"},
       1,
       kNothing,
       "tevfx: demo.key: already exists; a key file is never overwritten\n",
       std::string(kDemoKeyText) + "\n"},
  });
  // Both bad inputs were aimed at c.key, so a file here would mean that it was created before the
  // secret had been checked.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("c.key")));
  // Signing with b.key covers the whole path for the hex form: decoded, sealed, opened again with
  // the passphrase, and still the demo key.
  const Outcome signed_run = RunTool(
      {"sign", "--key", "b.key", "--passphrase-file", "pass", "--hex", "0x010203", "--json"},
      dir_.path());
  EXPECT_EQ(Signer(signed_run), kDemoAddress) << signed_run.err;
}

TEST_F(KeyFileTest, Passwd) {
  // The test works on a copy, so demo.key keeps its plain content.
  std::filesystem::copy_file(dir_.File("demo.key"), dir_.File("d.key"));
  // Runs one passphrase change on d.key. The steps below build on each other: each starts from the
  // file and the passphrase that the one before it left, so they cannot be reordered.
  const auto passwd = [&](const std::vector<std::string>& more) {
    return RunTool(With(With({"key", "passwd", "d.key"}, more), kCheap), dir_.path());
  };
  // A plain file is encrypted.
  Outcome changed = passwd({"--new-passphrase-file", "pass"});
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(changed.err, "tevfx: note: d.key is sealed under the new passphrase\n");
  EXPECT_EQ(ModeOf(dir_.File("d.key")), 0600u);
  // Kept so that the file can be compared byte for byte after the attempt with the wrong
  // passphrase.
  const std::string sealed = dir_.Read("d.key");
  EXPECT_TRUE(sealed.starts_with("{")) << sealed;
  // A wrong current passphrase changes nothing.
  const Outcome wrong =
      passwd({"--passphrase-file", "other-pass", "--new-passphrase-file", "other-pass"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "tevfx: d.key: wrong passphrase or damaged file\n");
  EXPECT_EQ(dir_.Read("d.key"), sealed);
  // The passphrase is changed: the old one no longer opens the file.
  changed = passwd({"--passphrase-file", "pass", "--new-passphrase-file", "other-pass"});
  ASSERT_EQ(changed.status, 0) << changed.err;
  // The list ends with the option name, so each run below only appends the passphrase file to try.
  const std::vector<std::string> sign = {
      "sign", "--key", "d.key", "--hex", "0x010203", "--json", "--passphrase-file"};
  // The old passphrase must fail and the new one must still recover to the demo address: the
  // change replaces the sealing and keeps the key.
  EXPECT_EQ(RunTool(With(sign, {"pass"}), dir_.path()).status, 1);
  EXPECT_EQ(Signer(RunTool(With(sign, {"other-pass"}), dir_.path())), kDemoAddress);
  // A replacement that cannot be written leaves the file as it was, and no
  // other file beside it.
  const std::string before = dir_.Read("d.key");
  // The current passphrase is right, so the run gets as far as writing the replacement and fails
  // there on the size limit.
  const Outcome failed = RunShell(
      "ulimit -f 0; tevfx key passwd d.key --passphrase-file other-pass --new-passphrase-file "
      "pass --kdf-memory 8",
      dir_.path());
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "tevfx: d.key: File too large\n");
  EXPECT_EQ(dir_.Read("d.key"), before);
  // A replacement left behind would be a second copy of the key, so the directory is searched for
  // names containing ".new-".
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();
  }
  // A file others may use is refused before anything is asked.
  ASSERT_EQ(::chmod(dir_.File("d.key").c_str(), 0604), 0);
  // The passphrase given is the current one, so the mode is the only ground for refusing.
  const Outcome exposed =
      passwd({"--passphrase-file", "other-pass", "--new-passphrase-file", "pass"});
  EXPECT_EQ(exposed.status, 1);
  EXPECT_NE(exposed.err.find("\"chmod 600 d.key\" mends it"), std::string::npos) << exposed.err;
}

TEST_F(KeyFileTest, PasswdOfStandardInputOrALinkedFile) {
  // "-" is a usage error before anything is read: there is no file to
  // replace, and a file named "-" here is not touched.
  std::filesystem::copy_file(dir_.File("demo.key"), dir_.File("-"));
  // A valid key waits on standard input and another in a file named "-", so the refusal cannot be
  // put down to missing input.
  const Outcome dash = RunShell(
      "tevfx key passwd - --new-passphrase-file pass --kdf-iterations 1 --kdf-memory 8 < demo.key",
      dir_.path());
  EXPECT_EQ(dash.status, 2) << dash.err;
  EXPECT_NE(dash.err.find("not -"), std::string::npos) << dash.err;
  EXPECT_EQ(dir_.Read("-"), dir_.Read("demo.key"));
  // A second name keeps the old file: the tool says so.
  std::filesystem::copy_file(dir_.File("demo.key"), dir_.File("d.key"));
  // d.key and copy.key are now two names of one file with a link count of 2, which the warning
  // reports as 1 other.
  std::filesystem::create_hard_link(dir_.File("d.key"), dir_.File("copy.key"));
  const Outcome linked = RunTool(
      With({"key", "passwd", "d.key", "--new-passphrase-file", "pass"}, kCheap), dir_.path());
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_NE(linked.err.find("warning: d.key has 1 other hard link(s), which still hold the old "
                            "file and open with the old passphrase"),
            std::string::npos)
      << linked.err;
  // copy.key still has the plain content, so the tool put a new file under the name d.key.
  // Rewriting the old one in place would have changed both names.
  EXPECT_EQ(dir_.Read("copy.key"), dir_.Read("demo.key"));
}

// The passphrase typed on a terminal: echo off, asked twice for a new key.
TEST_F(KeyFileTest, PassphraseFromTheTerminal) {
  // Each pair is a prompt to wait for and the line to type in reply. Messages and errors both
  // arrive in the terminal's output, which is why the checks in this test look in "out".
  const Outcome made = RunOnTerminal(
      With({"key", "new", "--out", "t.key"}, kCheap), dir_.path(),
      {{"new passphrase for t.key: ", "typed secretly"}, {"again: ", "typed secretly"}});
  ASSERT_EQ(made.status, 0) << made.out;
  // A terminal with echo on would repeat the typed line in this output, so its absence shows that
  // echo was off at both prompts.
  EXPECT_EQ(made.out.find("typed secretly"), std::string::npos) << "echoed: " << made.out;
  EXPECT_NE(made.out.find("key file:         t.key"), std::string::npos) << made.out;
  const Outcome mismatch =
      RunOnTerminal(With({"key", "new", "--out", "u.key"}, kCheap), dir_.path(),
                    {{"new passphrase for u.key: ", "one"}, {"again: ", "two"}});
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_NE(mismatch.out.find("tevfx: the two passphrases differ"), std::string::npos)
      << mismatch.out;
  // The two entries are compared before anything is written, so a mismatch leaves no file to clean
  // up.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("u.key")));
  // Opening an existing file asks once: a mistyped passphrase fails to open it and loses nothing,
  // whereas one mistyped at creation would lock the key away.
  const Outcome signed_run =
      RunOnTerminal({"sign", "--key", "t.key", "--hex", "0x010203"}, dir_.path(),
                    {{"passphrase for t.key: ", "typed secretly"}});
  EXPECT_EQ(signed_run.status, 0) << signed_run.out;
  EXPECT_NE(signed_run.out.find("signature: 0x"), std::string::npos) << signed_run.out;
  EXPECT_EQ(signed_run.out.find("typed secretly"), std::string::npos);
  // --unencrypted removes the passphrase prompts, so the one question left is for the secret key,
  // which must not be echoed either.
  const Outcome imported = RunOnTerminal(
      With({"key", "import", "--out", "i.key", "--unencrypted"}, {}), dir_.path(),
      {{"secret key (PrivateKey-... or 64 hex digits): ", std::string(kDemoKeyText)}});
  EXPECT_EQ(imported.status, 0) << imported.out;
  ExpectNoSecret(imported, SecretForms(kDemoKeyText));
}

}  // namespace
}  // namespace tev::tevfx::testing
