// The tevfx tool driven through its command line: a table of invocations with
// the standard output, exit status and standard error each must give, run
// against the demo key and a few prepared files; the key files `key new`
// makes; and the check that no secret reaches an output unless asked for.
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/eth_address.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/utils/formatting/address/bech32.h"
#include "tev/utils/formatting/encoding.h"
#include "tools/tevfx/run_tool.h"
#include "tools/tevfx/tevfx_test_util.h"

namespace tev::tevfx::testing {
namespace {

using std::string_literals::operator""s;

const std::string kDemoForms = "public key:       "s + std::string(kDemoPublicKey) +
                               "\naddress:          " + std::string(kDemoAddress) +
                               "\nbech32 address:   " + std::string(kDemoBech32) +
                               "\nethereum address: " + std::string(kDemoEthereum) + "\n";

// The constants the cases use are the library's own forms of the demo key.
TEST(DemoKeyTest, ConstantsAreTheLibrarysForms) {
  secp256k1::PrivateKey key;
  ASSERT_FALSE(key.UnmarshalText(kDemoKeyText));
  const secp256k1::PublicKey pub = key.PublicKey();
  EXPECT_EQ(formatting::Encode(formatting::HexNC, pub.Bytes()).value(), kDemoPublicKey);
  EXPECT_EQ(pub.Address().String(), kDemoAddress);
  EXPECT_EQ(address::FormatBech32("tev", pub.Address()).value(), kDemoBech32);
  EXPECT_EQ(secp256k1::PubkeyToAddress(pub).Hex(), kDemoEthereum);
  // And the key file in testdata holds that key.
  Outcome shown = RunTool({"key", "show", TestData("demo.key")}, "");
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, kDemoForms);
}

TEST_F(ToolTest, UsageAndHelp) {
  Run({
      {"no command", {}, 2, kNothing, Expect::Re("tevfx: A subcommand is required\n" + kUsageHint)},
      {"unknown command",
       {"frobnicate"},
       2,
       kNothing,
       "tevfx: unknown command: frobnicate\n" + kUsageHint},
      {"key without its command",
       {"key"},
       2,
       kNothing,
       Expect::Re("tevfx: A subcommand is required\n" + kUsageHint)},
      {"unknown option",
       {"key", "show", "--frob", "demo.key"},
       2,
       kNothing,
       Expect::Re("tevfx: .*--frob.*\n" + kUsageHint)},
      {"help",
       {"--help"},
       0,
       Expect::Re("[^]*Usage: tevfx \\[OPTIONS\\] "
                  "SUBCOMMAND[^]*key[^]*address[^]*decode[^]*sign[^]*verify[^]*"),
       kNothing},
      // The CMake project version, as the build passes it to this test.
      {"version", {"--version"}, 0, "tevfx " TEVFX_PROJECT_VERSION "\n", kNothing},
      {"key new help",
       {"key", "new", "--help"},
       0,
       Expect::Re("[^]*Usage: tevfx key new[^]*--out FILE[^]*--print-secret[^]*"),
       kNothing},
      {"key show help",
       {"key", "show", "--help"},
       0,
       Expect::Re("[^]*Usage: tevfx key show[^]*"),
       kNothing},
      {"address help",
       {"address", "--help"},
       0,
       Expect::Re("[^]*Usage: tevfx address[^]*"),
       kNothing},
      {"decode help lists the kinds",
       {"decode", "--help"},
       0,
       Expect::Re("[^]*Usage: tevfx decode[^]*TransferOutput[^]*BurnOperation[^]*"),
       kNothing},
      {"sign help",
       {"sign", "--help"},
       0,
       Expect::Re("[^]*Usage: tevfx sign[^]*--credential[^]*"),
       kNothing},
      {"verify help",
       {"verify", "--help"},
       0,
       Expect::Re("[^]*Usage: tevfx verify[^]*--time UNIX[^]*"),
       kNothing},
  });
}

TEST_F(ToolTest, KeyShow) {
  Run({
      {"people", {"key", "show", "demo.key"}, 0, kDemoForms, kNothing},
      {"scripts, another part and a chain",
       {"key", "show", "demo.key", "--json", "--hrp", "custom", "--chain", "X"},
       0,
       Expect::Re("\\{\"address\":\"" + std::string(kDemoAddress) +
                  "\",\"bech32Address\":\"custom1da3n7ld9pe2ctzg7xv2gc3tdrjf2vetk[a-z0-9]{6}\","
                  "\"chainAddress\":\"X-custom1da3n7ld9pe2ctzg7xv2gc3tdrjf2vetk[a-z0-9]{6}\","
                  "\"ethereumAddress\":\"" +
                  std::string(kDemoEthereum) + "\",\"publicKey\":\"" + std::string(kDemoPublicKey) +
                  "\"\\}\n"),
       kNothing},
      {"--json before the command",
       {"--json", "key", "show", "demo.key"},
       0,
       Expect::Re("\\{\"address\":[^\n]*\\}\n"),
       kNothing},
      {"standard input",
       {"key", "show", "-"},
       0,
       kDemoForms,
       kNothing,
       std::string(kDemoKeyText) + "\n"},
      {"missing file",
       {"key", "show", "missing.key"},
       1,
       kNothing,
       "tevfx: missing.key: No such file or directory\n"},
      {"unreadable file", {"key", "show", "dir"}, 1, kNothing, "tevfx: dir: Is a directory\n"},
      {"not a key",
       {"key", "show", "garbage.key"},
       1,
       kNothing,
       "tevfx: garbage.key: private key missing PrivateKey- prefix\n"},
      {"bad checksum",
       {"key", "show", "badsum.key"},
       1,
       kNothing,
       "tevfx: badsum.key: invalid input checksum\n"},
      {"wrong length",
       {"key", "show", "short.key"},
       1,
       kNothing,
       "tevfx: short.key: private key has unexpected length, expected 32\n"},
      {"oversized key file",
       {"key", "show", "-"},
       1,
       kNothing,
       "tevfx: standard input: larger than 4096 bytes\n",
       std::string(5000, 'k')},
      {"null is no key",
       {"key", "show", "null.key"},
       1,
       kNothing,
       "tevfx: null.key: holds no key\n"},
      {"no file",
       {"key", "show"},
       2,
       kNothing,
       Expect::Re("tevfx: FILE is required\n" + kUsageHint)},
      {"bad part",
       {"key", "show", "demo.key", "--hrp", "a b"},
       2,
       kNothing,
       Expect::Re("tevfx: .*printable ASCII without blanks.*\n" + kUsageHint)},
      {"part too long for bech32",
       {"key", "show", "demo.key", "--hrp", std::string(52, 'a')},
       2,
       kNothing,
       Expect::Re("tevfx: .*1 to 51 characters.*\n" + kUsageHint)},
      {"bad alias",
       {"key", "show", "demo.key", "--chain", "X-Y"},
       2,
       kNothing,
       Expect::Re("tevfx: .*without '-'.*\n" + kUsageHint)},
  });
}

TEST_F(ToolTest, KeyNew) {
  const std::string secret_line = "secret key:       PrivateKey-[1-9A-HJ-NP-Za-km-z]+\n";
  const std::string forms =
      "public key:       0x0[23][0-9a-f]{64}\n"
      "address:          [1-9A-HJ-NP-Za-km-z]{30,34}\n"
      "bech32 address:   tev1[02-9ac-hj-np-z]{38}\n"
      "ethereum address: 0x[0-9a-fA-F]{40}\n";
  const std::vector<Outcome> outcomes = Run({
      {"to a new file",
       {"key", "new", "--out", "new.key"},
       0,
       Expect::Re(forms + "key file:         new\\.key\n"),
       kNothing},
      {"never overwrites",
       {"key", "new", "--out", "demo.key"},
       1,
       kNothing,
       "tevfx: demo.key: already exists; a key file is never overwritten\n"},
      {"never writes through a directory",
       {"key", "new", "--out", "dir"},
       1,
       kNothing,
       "tevfx: dir: already exists; a key file is never overwritten\n"},
      {"unwritable place",
       {"key", "new", "--out", "nowhere/new.key"},
       1,
       kNothing,
       "tevfx: nowhere/new.key: No such file or directory\n"},
      {"not to standard output",
       {"key", "new", "--out", "-"},
       2,
       kNothing,
       "tevfx: --out takes a file; to print the secret key give --print-secret\n" + kUsageHint},
      {"without a file the secret is not kept",
       {"key", "new"},
       0,
       Expect::Re(forms),
       "tevfx: note: the secret key was not kept (give --out FILE or --print-secret)\n"},
      {"chain form",
       {"key", "new", "--chain", "X", "--out", "chain.key"},
       0,
       Expect::Re("[^]*\nchain address:    X-tev1[02-9ac-hj-np-z]{38}\n[^]*"),
       kNothing},
      {"printed secret",
       {"key", "new", "--print-secret"},
       0,
       Expect::Re(forms + secret_line),
       kNothing,
       "",
       /*prints_secret=*/true},
      {"printed secret, scripts",
       {"key", "new", "--print-secret", "--json"},
       0,
       Expect::Re("\\{[^\n]*\"secretKey\":\"PrivateKey-[1-9A-HJ-NP-Za-km-z]+\"\\}\n"),
       kNothing,
       "",
       /*prints_secret=*/true},
  });
  // A printed secret is the key whose public forms are printed with it.
  ASSERT_EQ(outcomes.size(), 9u);
  for (const std::size_t i : {std::size_t{7}, std::size_t{8}}) {
    const std::string& out = outcomes[i].out;
    const std::size_t at = out.find("PrivateKey-");
    ASSERT_NE(at, std::string::npos) << out;
    const std::size_t end = out.find_first_of("\"\n", at);
    secp256k1::PrivateKey key;
    ASSERT_FALSE(key.UnmarshalText(out.substr(at, end - at))) << out;
    EXPECT_NE(out.find(key.PublicKey().Address().String()), std::string::npos) << out;
  }
  // The key files are the owner's alone, and hold a key `key show` reads.
  for (const char* name : {"new.key", "chain.key"}) {
    SCOPED_TRACE(name);
    struct stat st{};
    ASSERT_EQ(::stat(dir_.File(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string text = dir_.Read(name);
    ASSERT_TRUE(text.starts_with("PrivateKey-") && text.ends_with("\n")) << text;
    const Outcome shown = RunTool({"key", "show", name}, dir_.path());
    EXPECT_EQ(shown.status, 0);
    const std::vector<std::string> secret = SecretForms(text.substr(0, text.size() - 1));
    ExpectNoSecret(shown, secret);
    // `key new` printed the same public forms, and not the secret.
    const Outcome& made = outcomes[std::string_view(name) == "new.key" ? 0 : 6];
    ExpectNoSecret(made, secret);
    EXPECT_TRUE(made.out.starts_with(shown.out.substr(0, shown.out.find("ethereum")))) << made.out;
  }
  // The file that existed is untouched.
  EXPECT_EQ(dir_.Read("demo.key"), std::string(kDemoKeyText) + "\n");
}

TEST_F(ToolTest, Sign) {
  const std::string sig = "signature:       " + kHex130 + "\n";
  Run({
      {"hex",
       {"sign", "--key", "demo.key", "--hex", "0x010203"},
       0,
       Expect::Re("signature: " + kHex130 + "\n"),
       kNothing},
      {"hex without prefix, scripts",
       {"sign", "--key", "demo.key", "--hex", "010203", "--json"},
       0,
       Expect::Re("\\{\"signature\":\"" + kHex130 + "\"\\}\n"),
       kNothing},
      {"file",
       {"sign", "--key", "demo.key", "--file", "message.bin"},
       0,
       Expect::Re("signature: " + kHex130 + "\n"),
       kNothing},
      {"message on standard input",
       {"sign", "--key", "demo.key", "--file", "-"},
       0,
       Expect::Re("signature: " + kHex130 + "\n"),
       kNothing,
       "\x01\x02\x03"},
      {"credential",
       {"sign", "--key", "demo.key", "--hex", "0x010203", "--credential"},
       0,
       Expect::Re(sig +
                  "credential:      0x00000000000400000001[0-9a-f]{130}\n"
                  "credential JSON:\n\\{\n  \"signatures\": \\[\n    \"" +
                  kHex130 + "\"\n  \\]\n\\}\n"),
       kNothing},
      {"malformed hex",
       {"sign", "--key", "demo.key", "--hex", "0x01zz"},
       1,
       kNothing,
       Expect::Re("tevfx: --hex: invalid hex byte.*\n")},
      {"odd hex",
       {"sign", "--key", "demo.key", "--hex", "0x012"},
       1,
       kNothing,
       "tevfx: --hex: odd length hex string\n"},
      {"missing message file",
       {"sign", "--key", "demo.key", "--file", "missing.bin"},
       1,
       kNothing,
       "tevfx: missing.bin: No such file or directory\n"},
      {"unreadable message file",
       {"sign", "--key", "demo.key", "--file", "dir"},
       1,
       kNothing,
       "tevfx: dir: Is a directory\n"},
      {"bad key file",
       {"sign", "--key", "garbage.key", "--hex", "0x00"},
       1,
       kNothing,
       "tevfx: garbage.key: private key missing PrivateKey- prefix\n"},
      {"no message",
       {"sign", "--key", "demo.key"},
       2,
       kNothing,
       Expect::Re("tevfx: .*--hex,--file.*\n" + kUsageHint)},
      {"two messages",
       {"sign", "--key", "demo.key", "--hex", "00", "--file", "message.bin"},
       2,
       kNothing,
       Expect::Re("tevfx: .*\n" + kUsageHint)},
      {"key and message both on standard input",
       {"sign", "--key", "-", "--file", "-"},
       2,
       kNothing,
       "tevfx: the key and the message cannot both come from standard input\n" + kUsageHint},
      {"no key",
       {"sign", "--hex", "00"},
       2,
       kNothing,
       Expect::Re("tevfx: --key is required\n" + kUsageHint)},
  });
}

TEST_F(ToolTest, Address) {
  const std::string demo_bytes = "0x6f633f7da50e5585891e33148c456d1c92a66576";
  const std::string bech32 = std::string(kDemoBech32);
  std::string upper = bech32;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The last character of the checksum changed.
  const std::string bad_sum = bech32.substr(0, bech32.size() - 1) + "q";
  const std::string eth = std::string(kDemoEthereum);
  std::string eth_lower = eth;
  for (char& c : eth_lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string eth_bad_case = eth;
  eth_bad_case.back() = 'A';  // "...5Aa8" becomes "...5AaA": not the EIP-55 form
  eth_bad_case[eth_bad_case.size() - 2] = 'a';
  const std::string short_payload =
      address::FormatBech32("tev", std::vector<std::uint8_t>(19, 7)).value();
  Run({
      {"chain-prefixed",
       {"address", "X-" + bech32},
       0,
       "form:        chain-prefixed bech32\nchain alias: X\nhrp:         tev\naddress:     " +
           std::string(kDemoAddress) + "\nbytes:       " + demo_bytes + "\n",
       kNothing},
      {"chain-prefixed, scripts",
       {"address", "--json", "X-" + bech32},
       0,
       "{\"address\":\"" + std::string(kDemoAddress) + "\",\"bytes\":\"" + demo_bytes +
           "\",\"chainAlias\":\"X\",\"form\":\"chain-prefixed bech32\",\"hrp\":\"tev\"}\n",
       kNothing},
      {"bare bech32",
       {"address", bech32},
       0,
       "form:    bech32\nhrp:     tev\naddress: " + std::string(kDemoAddress) +
           "\nbytes:   " + demo_bytes + "\n",
       kNothing},
      {"bech32 in upper case",
       {"address", upper},
       0,
       "form:    bech32\nhrp:     tev\naddress: " + std::string(kDemoAddress) +
           "\nbytes:   " + demo_bytes + "\n",
       kNothing},
      {"CB58 short ID",
       {"address", std::string(kDemoAddress)},
       0,
       "form:    cb58\naddress: " + std::string(kDemoAddress) + "\nbytes:   " + demo_bytes + "\n",
       kNothing},
      {"Ethereum-style, EIP-55",
       {"address", eth},
       0,
       "form:    ethereum\naddress: " + eth + "\nbytes:   " + eth_lower + "\n",
       kNothing},
      {"Ethereum-style, lower case",
       {"address", eth_lower},
       0,
       "form:    ethereum\naddress: " + eth + "\nbytes:   " + eth_lower + "\n",
       kNothing},
      {"bad bech32 checksum",
       {"address", bad_sum},
       1,
       kNothing,
       Expect::Re("tevfx: address is not valid bech32: invalid bech32 checksum: .*\n")},
      {"bad checksum after a chain alias",
       {"address", "X-" + bad_sum},
       1,
       kNothing,
       Expect::Re("tevfx: address is not valid bech32: invalid bech32 checksum: .*\n")},
      {"empty chain alias",
       {"address", "--", "-" + bech32},
       1,
       kNothing,
       "tevfx: address has an empty chain alias\n"},
      {"not 20 bytes",
       {"address", short_payload},
       1,
       kNothing,
       Expect::Re("tevfx: address payload is not 20 bytes.*\n")},
      {"mixed case",
       {"address", "T" + bech32.substr(1)},
       1,
       kNothing,
       Expect::Re("tevfx: not an address in any form: address is not valid bech32: bech32 text "
                  "mixes upper and lower case.*; CB58 short ID: .*\n")},
      {"bad CB58 checksum",
       {"address", std::string(kDemoAddress.substr(0, kDemoAddress.size() - 1)) + "v"},
       1,
       kNothing,
       "tevfx: CB58 short ID: invalid input checksum\n"},
      {"bad EIP-55 checksum",
       {"address", eth_bad_case},
       1,
       kNothing,
       Expect::Re("tevfx: address does not match its EIP-55 checksum.*\n")},
      {"short Ethereum-style",
       {"address", "0x1234"},
       1,
       kNothing,
       Expect::Re("tevfx: address must have 40 hex digits.*\n")},
      {"no text", {"address"}, 2, kNothing, Expect::Re("tevfx: TEXT is required\n" + kUsageHint)},
  });
}

// A result that cannot be written is no result.
TEST_F(ToolTest, OutputThatCannotBeWrittenFails) {
  const Outcome outcome = RunShell("tevfx key show demo.key >/dev/full", dir_.path());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "tevfx: cannot write to standard output\n");
}

// The signature is over SHA-256 of the bytes, by the demo key, whichever way
// the bytes are given.
TEST_F(ToolTest, SignatureRecoversTheSigner) {
  const Outcome by_hex =
      RunTool({"sign", "--key", "demo.key", "--hex", "0x010203", "--json"}, dir_.path());
  const Outcome by_file =
      RunTool({"sign", "--key", "demo.key", "--file", "message.bin", "--json"}, dir_.path());
  ASSERT_EQ(by_hex.status, 0) << by_hex.err;
  EXPECT_EQ(by_file.out, by_hex.out);
  const std::string hex = by_hex.out.substr(by_hex.out.find("0x"), 132);
  auto sig = formatting::Decode(formatting::HexNC, hex);
  ASSERT_TRUE(sig.has_value());
  const std::vector<std::uint8_t> message = {1, 2, 3};
  auto signer = secp256k1::RecoverPublicKeyFromHash(hashing::ComputeHash256(message), *sig);
  ASSERT_TRUE(signer.has_value());
  EXPECT_EQ((*signer)->Address().String(), kDemoAddress);
}

}  // namespace
}  // namespace tev::tevfx::testing
