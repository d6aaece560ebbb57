// Version-3 keystores through the tool: the format's published example
// imported, a key file exported and imported back, and the refusals (a file
// never overwritten, a wrong password, a costly or unknown keystore, options
// that do not go together).
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tev/crypto/secp256k1/private_key.h"
#include "tev/utils/formatting/encoding.h"
#include "tools/tevfx/run_tool.h"
#include "tools/tevfx/tevfx_test_util.h"

namespace tev::tevfx::testing {
namespace {

// The format's published PBKDF2 example, password "testpassword".
constexpr std::string_view kPBKDF2Example = R"({
    "crypto" : {
        "cipher" : "aes-128-ctr",
        "cipherparams" : { "iv" : "6087dab2f9fdbbfaddc31a909735c1e6" },
        "ciphertext" : "5318b4d5bcd28de64ee5559e671353e16f075ecae9f99c7a79a38af5f869aa46",
        "kdf" : "pbkdf2",
        "kdfparams" : {
            "c" : 262144,
            "dklen" : 32,
            "prf" : "hmac-sha256",
            "salt" : "ae3cd4e7013836a3df6bd7241b12db061dbe2c6785853cce422d148a624ce0bd"
        },
        "mac" : "517ead924a9d0dc3124507e3393d175ce3ff7c1e96529c6c555ce9e51205e9b2"
    },
    "id" : "3198bc9c-6672-5ab3-d995-4942343ae5b6",
    "version" : 3
})";

const std::vector<std::string> kCheapKeyFile = {"--kdf-iterations", "1", "--kdf-memory", "8"};

// Returns what lies between the first `from` and the next `to` after it. Without `from` the result
// is empty, so output that lacks the member gives a plain mismatch. Without `to` the count is npos
// - start, which substr cuts to the end of the text.
std::string Between(const std::string& text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return {};
  const std::size_t start = at + from.size();
  return text.substr(start, text.find(to, start) - start);
}

class KeystoreV3Test : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // Both password files end in a line break, and the published example must still open with
    // example-pw, so the break cannot count as part of the password. The other file, pw, doubles
    // as the wrong password for example.json in Refusals.
    dir_.Write("pw", "keystore password\n");
    dir_.Write("example-pw", "testpassword\n");
    dir_.Write("example.json", kPBKDF2Example);
  }
};

TEST_F(KeystoreV3Test, PublishedExampleImports) {
  // The expected address is derived in-process from the raw private key the example encrypts, so
  // the import is checked against the library's derivation and not against another output of the
  // tool.
  auto bytes = formatting::Decode(
      formatting::HexNC, "0x7a28b5ba57c53603b0b07b56bba752f7784bf506fa95edc395f5cf6c7514fe9d");
  const std::string address = secp256k1::ToPrivateKey(bytes.value()).value().Address().String();
  // Two passphrases meet here: --passphrase-file opens the keystore, and --new-passphrase-file
  // seals the key file that is written.
  const Outcome imported = RunTool(
      With({"key", "import", "--from", "keystore-v3", "example.json", "--out", "example.key",
            "--passphrase-file", "example-pw", "--new-passphrase-file", "pw", "--json"},
           kCheapKeyFile),
      dir_.path());
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(Between(imported.out, "\"address\":\"", "\""), address) << imported.out;
  // No passphrase is given, though example.key is encrypted: the address has to be readable
  // without opening the key. The status needs no check of its own, since output without an address
  // member makes Between return an empty text.
  const Outcome shown = RunTool({"key", "show", "example.key", "--json"}, dir_.path());
  EXPECT_EQ(Between(shown.out, "\"address\":\"", "\""), address) << shown.out;
}

TEST_F(KeystoreV3Test, ExportThenImportKeepsTheKey) {
  const Outcome exported =
      RunTool({"key", "export", "--to", "keystore-v3", "demo.key", "--out", "demo.json",
               "--new-passphrase-file", "pw", "--scrypt-n", "1024"},
              dir_.path());
  ASSERT_EQ(exported.status, 0) << exported.err;
  ExpectNoSecret(exported, SecretForms(kDemoKeyText));
  struct stat st{};
  ASSERT_EQ(::stat(dir_.File("demo.json").c_str(), &st), 0);
  // The mask keeps the set-user-ID, set-group-ID and sticky bits as well as the nine permission
  // bits, so the file must be readable and writable by its owner and carry nothing else.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const std::string doc = dir_.Read("demo.json");
  for (const std::string& form : SecretForms(kDemoKeyText)) {
    EXPECT_EQ(doc.find(form), std::string::npos) << "the keystore holds a form of the secret";
  }
  // The address member is the key's Ethereum-style address, lower case.
  std::string ethereum(kDemoEthereum.substr(2));
  for (char& c : ethereum) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(doc.find("\"address\": \"" + ethereum + "\""), std::string::npos) << doc;

  const Outcome imported = RunTool({"key", "import", "--from", "keystore-v3", "demo.json", "--out",
                                    "back.key", "--passphrase-file", "pw", "--unencrypted"},
                                   dir_.path());
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(dir_.Read("back.key"), std::string(kDemoKeyText) + "\n");
}

TEST_F(KeystoreV3Test, Refusals) {
  dir_.Write("taken.json", "{}");
  // 128 * 8 * 2^27 bytes of scrypt memory: 128 GiB.
  std::string huge(kPBKDF2Example);
  // Each replace gives the length of the text it finds: 16, 13 and 22 characters here, 13 for the
  // version below. If the example's spacing changes, find returns npos and replace throws
  // std::out_of_range. The MAC no longer fits the altered parameters, yet the row expects the cost
  // error, so the bound has to be checked first.
  huge.replace(huge.find("\"kdf\" : \"pbkdf2\""), 16, "\"kdf\" : \"scrypt\"");
  huge.replace(huge.find("\"c\" : 262144,"), 13, "\"n\" : 134217728, \"r\" : 8, \"p\" : 1,");
  huge.replace(huge.find("\"prf\" : \"hmac-sha256\","), 22, "");
  dir_.Write("huge.json", huge);
  std::string v4(kPBKDF2Example);
  v4.replace(v4.find("\"version\" : 3"), 13, "\"version\" : 4");
  dir_.Write("v4.json", v4);
  const std::vector<std::string> import = {
      "key", "import", "--out", "new.key", "--unencrypted", "--passphrase-file", "example-pw"};
  // Ends without its FILE so that a row can append one; used as it stands, it is the row where the
  // file is missing.
  const std::vector<std::string> from = With(import, {"--from", "keystore-v3"});
  const std::string usage = kUsageHint;
  // Status 1 goes with a file or password that is refused, status 2 with options that are wrong in
  // themselves; the second kind ends with the usage hint.
  Run({
      {"export over an existing file",
       {"key", "export", "--to", "keystore-v3", "demo.key", "--out", "taken.json",
        "--new-passphrase-file", "pw"},
       1,
       kNothing,
       "tevfx: taken.json: already exists; it is never overwritten\n"},
      {"export to standard output",
       {"key", "export", "--to", "keystore-v3", "demo.key", "--out", "-", "--new-passphrase-file",
        "pw"},
       2,
       kNothing,
       "tevfx: --out takes the name of a new file\n" + usage},
      {"export to another form",
       {"key", "export", "--to", "pem", "demo.key", "--out", "x", "--new-passphrase-file", "pw"},
       2,
       kNothing,
       "tevfx: --to: unknown form pem (the one form is keystore-v3)\n" + usage},
      {"wrong password",
       {"key", "import", "--out", "new.key", "--unencrypted", "--passphrase-file", "pw", "--from",
        "keystore-v3", "example.json"},
       1,
       kNothing,
       "tevfx: example.json: wrong password or damaged keystore\n"},
      {"costly scrypt", With(from, {"huge.json"}), 1, kNothing,
       Expect::Re("tevfx: huge\\.json: keystore key-derivation cost above the accepted bound: "
                  "scrypt memory .*\n")},
      {"unknown version", With(from, {"v4.json"}), 1, kNothing,
       "tevfx: v4.json: unknown keystore version 4 (this reader knows version 3)\n"},
      {"not a keystore", With(from, {"demo.key"}), 1, kNothing,
       Expect::Re("tevfx: demo\\.key: malformed keystore: .*\n")},
      {"a file without --from", With(import, {"example.json"}), 2, kNothing,
       "tevfx: a FILE to import from needs --from keystore-v3\n" + usage},
      {"--from without a file", from, 2, kNothing,
       "tevfx: --from keystore-v3 needs the keystore FILE\n" + usage},
      {"--new-passphrase-file without --from", With(import, {"--new-passphrase-file", "pw"}), 2,
       kNothing,
       "tevfx: --new-passphrase-file applies with --from (the new key file's passphrase is "
       "--passphrase-file otherwise)\n" +
           usage},
  });
  struct stat st{};
  // The import rows name new.key as their output and all must fail, so one look after the table is
  // enough. An import that created the file before it checked the keystore, and left it there, is
  // caught here.
  EXPECT_NE(::stat(dir_.File("new.key").c_str(), &st), 0) << "a refused import left a key file";
}

}  // namespace
}  // namespace tev::tevfx::testing
