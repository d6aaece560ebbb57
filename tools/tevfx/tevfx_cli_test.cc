// The tevfx tool driven through its command line: a table of invocations with
// the standard output, exit status and standard error each must give, run
// against the demo key and a few prepared files; the key files `key new`
// makes; and the check that no secret reaches an output unless asked for.
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/eth_address.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/utils/formatting/address/bech32.h"
#include "tev/utils/formatting/encoding.h"
#include "tools/tevfx/input.h"
#include "tools/tevfx/run_tool.h"
#include "tools/tevfx/tevfx_test_util.h"

namespace tev::tevfx::testing {
namespace {

using std::string_literals::operator""s;

// The exact report `key show` gives people for the demo key. Values start at column 18, the width
// of "ethereum address: ", so a new label longer than that would shift the whole block. The s
// suffix makes the first operand a std::string, which the chain of + needs in order to join
// literals.
const std::string kDemoForms = "public key:       "s + std::string(kDemoPublicKey) +
                               "\naddress:          " + std::string(kDemoAddress) +
                               "\nbech32 address:   " + std::string(kDemoBech32) +
                               "\nethereum address: " + std::string(kDemoEthereum) + "\n";

// The constants the cases use are the library's own forms of the demo key.
TEST(DemoKeyTest, ConstantsAreTheLibrarysForms) {
  // UnmarshalText gives back an error that tests true on failure, so ASSERT_FALSE demands success
  // here. The forms below would mean nothing for a key that did not load, hence ASSERT and not
  // EXPECT.
  secp256k1::PrivateKey key;
  ASSERT_FALSE(key.UnmarshalText(kDemoKeyText));
  const secp256k1::PublicKey pub = key.PublicKey();
  // HexNC writes the 33 compressed bytes as lower-case hex behind 0x, the spelling the tool prints
  // too.
  EXPECT_EQ(formatting::Encode(formatting::HexNC, pub.Bytes()).value(), kDemoPublicKey);
  EXPECT_EQ(pub.Address().String(), kDemoAddress);
  // "tev" is the part the tool uses when no --hrp is given, which is why this constant also fits
  // the plain `key show` report.
  EXPECT_EQ(address::FormatBech32("tev", pub.Address()).value(), kDemoBech32);
  EXPECT_EQ(secp256k1::PubkeyToAddress(pub).Hex(), kDemoEthereum);
  // And the key file in testdata holds that key (given on standard input:
  // the file in the source tree is readable by others).
  std::ifstream demo(TestData("demo.key"));
  // The extra parentheses around the first iterator keep the compiler from reading this as a
  // function declaration. If the file does not open, the text is empty and the status check below
  // reports it.
  const std::string demo_text((std::istreambuf_iterator<char>(demo)),
                              std::istreambuf_iterator<char>());
  // The name "-" makes the tool read the key from standard input, whose content is the last
  // argument of RunTool.
  Outcome shown = RunTool({"key", "show", "-"}, "", demo_text);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, kDemoForms);
}

// Usage mistakes share one contract: exit status 2, nothing on standard output, and one "tevfx:
// ..." line followed by the usage hint. Help and version are successes, so they go to standard
// output with status 0 and leave standard error empty.
TEST_F(ToolTest, UsageAndHelp) {
  // A row reads: name, arguments, exit status, standard output, standard error, then optionally
  // the standard input and whether a secret may be printed. A plain string must match exactly,
  // while Expect::Re takes a pattern. In patterns [^]* crosses line ends, which .* does not, so .*
  // holds an error to a single line.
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
       Expect::Re("[^]*Usage: tevfx verify[^]*--time TIME[^]*"),
       kNothing},
  });
}

// Failures to read or parse the key file end with status 1 and no usage hint, while options that
// are missing or break a rule end with status 2 and the hint. In both cases standard output stays
// empty, so a script never picks up half a report.
TEST_F(ToolTest, KeyShow) {
  // In the bech32 patterns the 32 characters after the separator 1 are the 20 address bytes in
  // groups of five bits (160 / 5), the same under any part. The last six are the checksum, which
  // depends on the part and is matched by shape. This also gives the length limit: 90 - 1 - 32 - 6
  // leaves 51 characters for the part, so 51 passes and 52 is refused. The JSON rows also fix the
  // key order, which is alphabetical.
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
       "tevfx: FILE is required (or a token: --pkcs11-module, --token-label, --key-label)\n" +
           kUsageHint},
      {"bad part",
       {"key", "show", "demo.key", "--hrp", "a b"},
       2,
       kNothing,
       Expect::Re("tevfx: .*printable ASCII without blanks.*\n" + kUsageHint)},
      {"part of 51 characters, the most a 90-character address leaves",
       {"key", "show", "demo.key", "--hrp", std::string(51, 'a')},
       0,
       Expect::Re(
           "[^]*\nbech32 address:   a{51}1da3n7ld9pe2ctzg7xv2gc3tdrjf2vetk[a-z0-9]{6}\n[^]*"),
       kNothing},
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
      // Parts and aliases whose addresses `tevfx address` would read as another form.
      {"a part with a dash",
       {"key", "show", "demo.key", "--hrp", "a-b"},
       2,
       kNothing,
       "tevfx: --hrp: the human-readable part must not contain '-' (it would read as a chain "
       "alias)\n" +
           kUsageHint},
      {"a part that starts like an Ethereum-style address",
       {"key", "show", "demo.key", "--hrp", "0Xab"},
       2,
       kNothing,
       "tevfx: --hrp: the human-readable part must not start with 0x (it would read as an "
       "Ethereum-style address)\n" +
           kUsageHint},
      {"an alias that starts like an Ethereum-style address",
       {"key", "show", "demo.key", "--chain", "0x"},
       2,
       kNothing,
       "tevfx: --chain: the chain alias must not start with 0x (it would read as an "
       "Ethereum-style address)\n" +
           kUsageHint},
  });
}

// A new key differs on each run, so the rows check its forms by pattern. The checks after the
// table then tie the printed forms, the printed secret and the files written to one another.
TEST_F(ToolTest, KeyNew) {
  const std::string secret_line = "secret key:       PrivateKey-[1-9A-HJ-NP-Za-km-z]+\n";
  // The public key is a 02 or 03 byte and 32 more, so 0x0, one digit and 64 digits. The short ID
  // is 20 bytes and a 4-byte checksum in Base58, whose length varies with the value, hence a
  // range. After tev1 come 32 data and 6 checksum characters from the bech32 alphabet, which has
  // no 1, b, i or o.
  const std::string forms =
      "public key:       0x0[23][0-9a-f]{64}\n"
      "address:          [1-9A-HJ-NP-Za-km-z]{30,34}\n"
      "bech32 address:   tev1[02-9ac-hj-np-z]{38}\n"
      "ethereum address: 0x[0-9a-fA-F]{40}\n";
  // The order of these rows matters: the code below picks outcomes by index, 0 and 6 for the two
  // key files and 7 and 8 for the printed secrets. A row added in the middle means changing those
  // numbers. The last field, prints_secret, marks the two rows where a secret on standard output
  // is what was asked for.
  const std::vector<Outcome> outcomes = Run({
      {"to a new file",
       {"key", "new", "--out", "new.key", "--unencrypted"},
       0,
       Expect::Re(forms + "key file:         new\\.key\n"),
       "tevfx: note: new.key holds the secret key unencrypted (--unencrypted)\n"},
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
       {"key", "new", "--out", "nowhere/new.key", "--unencrypted"},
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
       {"key", "new", "--chain", "X", "--out", "chain.key", "--unencrypted"},
       0,
       Expect::Re("[^]*\nchain address:    X-tev1[02-9ac-hj-np-z]{38}\n[^]*"),
       "tevfx: note: chain.key holds the secret key unencrypted (--unencrypted)\n"},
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
  // Rows 7 and 8 are the printed secret for people and for scripts. One loop serves both because
  // the secret begins with the same prefix in either report.
  for (const std::size_t i : {std::size_t{7}, std::size_t{8}}) {
    const std::string& out = outcomes[i].out;
    // The prefix occurs once in such a report, in front of the secret, so the first match is where
    // the key text begins.
    const std::size_t at = out.find("PrivateKey-");
    ASSERT_NE(at, std::string::npos) << out;
    // The key text ends at the line break in the report for people and at the closing quote in
    // JSON. Neither character is in the Base58 alphabet, so the cut cannot fall inside the key.
    const std::size_t end = out.find_first_of("\"\n", at);
    secp256k1::PrivateKey key;
    // Parsing also verifies the checksum in the text, so a secret printed with a character lost or
    // altered fails here.
    ASSERT_FALSE(key.UnmarshalText(out.substr(at, end - at))) << out;
    // The short ID stands in both reports in the same spelling, so finding it shows that the
    // secret and the public forms belong to one key.
    EXPECT_NE(out.find(key.PublicKey().Address().String()), std::string::npos) << out;
  }
  // The key files are the owner's alone, and hold a key `key show` reads.
  for (const char* name : {"new.key", "chain.key"}) {
    // The trace puts the file name into failure messages, as the same checks run for both files.
    SCOPED_TRACE(name);
    // The braces zero the struct, so its fields are defined before stat fills them.
    struct stat st{};
    ASSERT_EQ(::stat(dir_.File(name).c_str(), &st), 0);
    // The mask 07777 drops the file type and keeps the permission, set-ID and sticky bits. The
    // result must be exactly 0600: read and write for the owner, with no bit for group or others.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string text = dir_.Read(name);
    // A file made with --unencrypted is the key text and one line break. The check comes first
    // because the substr below counts on that final character.
    ASSERT_TRUE(text.starts_with("PrivateKey-") && text.ends_with("\n")) << text;
    // The tool runs in the test directory, so the bare file name resolves to the file just made.
    const Outcome shown = RunTool({"key", "show", name}, dir_.path());
    EXPECT_EQ(shown.status, 0);
    // The line break is cut off so that SecretForms gets the key text alone. With it left on, the
    // forms searched for would not be those of the key.
    const std::vector<std::string> secret = SecretForms(text.substr(0, text.size() - 1));
    ExpectNoSecret(shown, secret);
    // `key new` printed the same public forms, and not the secret.
    const Outcome& made = outcomes[std::string_view(name) == "new.key" ? 0 : 6];
    // `key new` had the secret in memory when it printed its report, so its outputs are searched
    // as well as those of `key show`.
    ExpectNoSecret(made, secret);
    // The comparison stops before "ethereum" because chain.key was made with --chain X and its
    // report has a chain address line that this plain `key show` lacks. The public key, short ID
    // and bech32 lines come ahead of that point in both.
    EXPECT_TRUE(made.out.starts_with(shown.out.substr(0, shown.out.find("ethereum")))) << made.out;
  }
  // The file that existed is untouched.
  EXPECT_EQ(dir_.Read("demo.key"), std::string(kDemoKeyText) + "\n");
}

// The rows check the shape of the signature and the exact signer. That the signature really is
// over the given bytes is left to SignatureRecoversTheSigner.
TEST_F(ToolTest, Sign) {
  // With --credential the values start at column 17, to line up with the longer label "credential
  // JSON:". Without it they start at column 11, so the other rows spell the two labels with less
  // padding and cannot share this string.
  const std::string sig =
      "signature:       " + kHex130 + "\nsigner:          " + std::string(kDemoAddress) + "\n";
  // The two files sit on either side of the limit: exactly 16777216 bytes is accepted and one byte
  // more is refused. Testing both catches a comparison that is off by one. They are written before
  // Run because the first two rows read them.
  dir_.Write("limit.bin", std::string(kMaxInputBytes, 'm'));
  dir_.Write("over.bin", std::string(kMaxInputBytes + 1, 'm'));
  // The message comes from exactly one of --hex and --file; giving none or both is a usage error.
  // "-" can stand for the key or the message but not for both, since standard input can be read
  // only once. Bad content, such as 0x01zz or the odd-length 0x012, is status 1, because the
  // options themselves were well formed.
  Run({
      {"a message of exactly the size limit",
       {"sign", "--key", "demo.key", "--file", "limit.bin"},
       0,
       Expect::Re("signature: " + kHex130 + "\nsigner:    " + std::string(kDemoAddress) + "\n"),
       kNothing},
      {"a message a byte over it",
       {"sign", "--key", "demo.key", "--file", "over.bin"},
       1,
       kNothing,
       "tevfx: over.bin: larger than 16777216 bytes\n"},
      {"hex",
       {"sign", "--key", "demo.key", "--hex", "0x010203"},
       0,
       Expect::Re("signature: " + kHex130 + "\nsigner:    " + std::string(kDemoAddress) + "\n"),
       kNothing},
      {"hex without prefix, scripts",
       {"sign", "--key", "demo.key", "--hex", "010203", "--json"},
       0,
       Expect::Re("\\{\"signature\":\"" + kHex130 + "\",\"signer\":\"" + std::string(kDemoAddress) +
                  "\"\\}\n"),
       kNothing},
      {"file",
       {"sign", "--key", "demo.key", "--file", "message.bin"},
       0,
       Expect::Re("signature: " + kHex130 + "\nsigner:    " + std::string(kDemoAddress) + "\n"),
       kNothing},
      {"message on standard input",
       {"sign", "--key", "demo.key", "--file", "-"},
       0,
       Expect::Re("signature: " + kHex130 + "\nsigner:    " + std::string(kDemoAddress) + "\n"),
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
       "tevfx: --key is required (or a token: --pkcs11-module, --token-label, --key-label)\n" +
           kUsageHint},
  });
}

// The accepted rows give one address in each form and expect the same 20 bytes back, while the
// refused rows break one rule at a time so that the error can be tied to it. The Ethereum-style
// form has different bytes, as it is derived from the public key in another way.
TEST_F(ToolTest, Address) {
  // The demo key's 20 address bytes, which the short ID and the bech32 forms both carry.
  const std::string demo_bytes = "0x6f633f7da50e5585891e33148c456d1c92a66576";
  const std::string bech32 = std::string(kDemoBech32);
  std::string upper = bech32;
  // toupper is defined only for values of unsigned char and EOF, hence the inner cast. Bech32 may
  // be all upper or all lower case, so this text is valid and reads as the part "tev" in lower
  // case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The last character of the checksum changed.
  const std::string bad_sum = bech32.substr(0, bech32.size() - 1) + "q";
  const std::string eth = std::string(kDemoEthereum);
  std::string eth_lower = eth;
  // This lower-case form has two uses: as input it shows that an address without capitals is
  // accepted with no checksum to match, and as output it is how the tool prints the bytes.
  for (char& c : eth_lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string eth_bad_case = eth;
  eth_bad_case.back() = 'A';  // "...5Aa8" becomes "...5AaA": not the EIP-55 form
  // With one letter of each case at the end, the text is certainly mixed case. That matters
  // because the EIP-55 check applies to mixed case, while lower case alone is accepted.
  eth_bad_case[eth_bad_case.size() - 2] = 'a';
  // The checksum is computed over 19 bytes and is therefore right, so the row that uses this text
  // fails on the length and not on the checksum.
  const std::string short_payload =
      address::FormatBech32("tev", std::vector<std::uint8_t>(19, 7)).value();
  // Labels are padded to the longest one present, so values start at column 13 when there is a
  // chain alias and at column 9 otherwise. In the row for an empty alias, "--" ends the options;
  // without it the leading dash would make the address look like an option. The mixed-case text
  // has no dash or 0x to settle its form, so its error names both the bech32 and the CB58 failure.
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
  // On Linux each write to /dev/full fails as if the disk were full. The shell is needed for the
  // redirection. Such a short report can sit in a buffer until it is flushed, so the tool has to
  // check the flush too before it reports success.
  const Outcome outcome = RunShell("tevfx key show demo.key >/dev/full", dir_.path());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "tevfx: cannot write to standard output\n");
}

// The signature is over SHA-256 of the bytes, by the demo key, whichever way
// the bytes are given.
TEST_F(ToolTest, SignatureRecoversTheSigner) {
  // --json puts the signature in a form that is easy to cut out below.
  const Outcome by_hex =
      RunTool({"sign", "--key", "demo.key", "--hex", "0x010203", "--json"}, dir_.path());
  // message.bin holds the same three bytes, 01 02 03, as the hex argument above.
  const Outcome by_file =
      RunTool({"sign", "--key", "demo.key", "--file", "message.bin", "--json"}, dir_.path());
  // Only the first run is asserted: if the second failed, its output would differ from the first
  // and the next check would show it.
  ASSERT_EQ(by_hex.status, 0) << by_hex.err;
  // Equal output needs equal signatures, so this also relies on signing being deterministic: a
  // random nonce would give another valid signature on each run.
  EXPECT_EQ(by_file.out, by_hex.out);
  // 132 characters are 0x and 130 digits, the 65 bytes of a recoverable signature. The first 0x in
  // the output is the signature, since "signature" comes before "signer" and a Base58 address has
  // no 0.
  const std::string hex = by_hex.out.substr(by_hex.out.find("0x"), 132);
  auto sig = formatting::Decode(formatting::HexNC, hex);
  ASSERT_TRUE(sig.has_value());
  const std::vector<std::uint8_t> message = {1, 2, 3};
  // Recovery takes the hash and the signature but no key, so the right address can come out only
  // if the tool signed SHA-256 of exactly these bytes. Recovery with a wrong hash usually still
  // gives some key, which is why the address is compared and success alone is not enough.
  auto signer = secp256k1::RecoverPublicKeyFromHash(hashing::ComputeHash256(message), *sig);
  ASSERT_TRUE(signer.has_value());
  EXPECT_EQ((*signer)->Address().String(), kDemoAddress);
}

// Text from outside (an address's chain alias, a file name, an option's
// value) never reaches a terminal raw: control characters and bytes that are
// not UTF-8 are shown as \xNN for people, and JSON strings are valid UTF-8
// with control characters escaped and every such byte replaced by U+FFFD.
TEST_F(ToolTest, OutsideTextIsEscaped) {
  // The chain alias is the handiest way in for odd bytes, because `address` prints it back. The
  // bech32 text behind the dash stays valid, so the command succeeds and its whole output can be
  // compared.
  const std::string bech32 = std::string(kDemoBech32);
  // This and json_start hold the fixed text around the alias in the JSON report, so a row spells
  // out only the escaped alias.
  const std::string fields = "\",\"form\":\"chain-prefixed bech32\",\"hrp\":\"tev\"}\n";
  const std::string json_start = "{\"address\":\"" + std::string(kDemoAddress) +
                                 "\",\"bytes\":\"0x6f633f7da50e5585891e33148c456d1c92a66576\","
                                 "\"chainAlias\":\"";
  // The same for the report for people, where the alias ends its line.
  const std::string people_end = "\nhrp:         tev\naddress:     " + std::string(kDemoAddress) +
                                 "\nbytes:       0x6f633f7da50e5585891e33148c456d1c92a66576\n";
  // U+FFFD as JSON writes it.
  const std::string r = "\xef\xbf\xbd";
  const std::vector<Outcome> outcomes = Run({
      {"JSON: control characters, quotes and backslashes",
       {"address", "--json", "\x01\t\x1b[31mRED\x1b[0m\x7f\xc2\x9b\"\\-" + bech32},
       0,
       json_start + "\\u0001\\u0009\\u001b[31mRED\\u001b[0m\\u007f\\u009b\\\"\\\\" + fields,
       kNothing},
      {"JSON: bytes that are not UTF-8",
       // A stray byte, an overlong form, a surrogate, a code point beyond
       // U+10FFFF and a cut sequence; valid two- and four-byte characters stay.
       {"address", "--json",
        "caf\xc3\xa9\xff\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xf0\x9f\x98\x80\xe2\x82-" + bech32},
       0,
       json_start + "caf\xc3\xa9" + r + r + r + r + r + r + r + r + r + r + "\xf0\x9f\x98\x80" + r +
           r + fields,
       kNothing},
      {"JSON: a file name that is not UTF-8",
       {"key", "new", "--json", "--out", "\xff\x1b.key", "--passphrase-file", "pass",
        "--kdf-iterations", "1", "--kdf-memory", "8"},
       0,
       Expect::Re("\\{[^\n]*\"keyFile\":\"" + r + "\\\\u001b\\.key\",[^\n]*\\}\n"),
       kNothing},
      {"people: control characters",
       {"address", "\x1b[31mRED\x1b[0m\x9b\xc2\x9b\t-" + bech32},
       0,
       "form:        chain-prefixed bech32\nchain alias: \\x1b[31mRED\\x1b[0m\\x9b\\xc2\\x9b\\x09" +
           people_end,
       kNothing},
      {"people: bytes that are not UTF-8",
       {"address", "\xff\xc3\xa9\xe2\x82-" + bech32},
       0,
       "form:        chain-prefixed bech32\nchain alias: \\xff\xc3\xa9\\xe2\\x82" + people_end,
       kNothing},
      {"people: a file name",
       {"key", "new", "--out", "\x1b]0;title\x07.key", "--passphrase-file", "pass",
        "--kdf-iterations", "1", "--kdf-memory", "8"},
       0,
       Expect::Re("[^]*\nkey file:         \\\\x1b\\]0;title\\\\x07\\.key\n"),
       kNothing},
      {"error: a file name",
       {"key", "show", "\x1b[2J\xff.key"},
       1,
       kNothing,
       "tevfx: \\x1b[2J\\xff.key: No such file or directory\n"},
      {"error: a kind",
       {"decode", "--fx", "secp256k1", "--kind", "\x1b[31m", "00"},
       2,
       kNothing,
       Expect::Re("tevfx: --kind \\\\x1b\\[31m is not a record of --fx secp256k1; one of: .*\n" +
                  kUsageHint)},
      {"error: a command",
       {"\x1b[31m"},
       2,
       kNothing,
       "tevfx: unknown command: \\x1b[31m\n" + kUsageHint},
      {"error: a value the command line parser quotes",
       {"decode", "--fx", "\x1b[31m", "00"},
       2,
       kNothing,
       Expect::Re("tevfx: --fx: \\\\x1b\\[31m not in .*\n" + kUsageHint)},
  });
  // Every JSON output reads as JSON (which includes being valid UTF-8).
  for (const std::size_t i : {0u, 1u, 2u}) {
    // The indices 0 to 2 are the JSON rows, which therefore have to stay first in the table.
    // accept only reports whether the text parses and does not throw.
    EXPECT_TRUE(nlohmann::json::accept(outcomes[i].out)) << outcomes[i].out;
  }
}

// Errors never show an argument that reads as a secret key (its text, or its
// CB58 body alone) and quote at most 64 characters of any other argument.
// `Run` checks that no output holds the demo key's secret.
TEST_F(ToolTest, ErrorsQuoteArgumentsSafely) {
  // The real demo key is used, so Run's search for its secret applies to each row here.
  const std::string key = std::string(kDemoKeyText);
  // The body is what follows the 11 characters of the prefix. It has to be recognised by itself,
  // since people may paste a key without its prefix.
  const std::string body = key.substr(std::string_view("PrivateKey-").size());
  // The last character changed: no longer a key's CB58, still its prefix.
  const std::string mistyped = key.substr(0, key.size() - 1) + "u";
  // What stands in place of the argument. The whole argument goes, directories included, as the
  // rows with "dir/" and "nowhere/" show.
  const std::string hidden = "<not shown: it reads as a secret key>";
  // `address` has its own wording, because the text is its input and not the name of something it
  // failed to find.
  const std::string not_address =
      "tevfx: the text reads as a secret key, not as an address (not shown)\n";
  // A mistyped key is hidden too, although its checksum fails, since it gives away nearly all of
  // the secret. In the row with another case, substr(11) drops the prefix so that a lower-case one
  // can take its place. The key is tried in each kind of place an error might quote it: file
  // names, kinds, option values, extra arguments and commands. The long rows then show the cut: 64
  // characters followed by "...".
  Run({
      {"a key text for a key file",
       {"key", "show", key},
       1,
       kNothing,
       "tevfx: " + hidden + ": No such file or directory\n"},
      {"a key's body for a key file",
       {"sign", "--key", body, "--hex", "00"},
       1,
       kNothing,
       "tevfx: " + hidden + ": No such file or directory\n"},
      {"a mistyped key text",
       {"key", "show", mistyped},
       1,
       kNothing,
       "tevfx: " + hidden + ": No such file or directory\n"},
      {"a mistyped key text in another case",
       {"key", "show", "dir/privatekey-" + mistyped.substr(11)},
       1,
       kNothing,
       "tevfx: " + hidden + ": No such file or directory\n"},
      {"a key text for a message file",
       {"sign", "--key", "demo.key", "--file", key},
       1,
       kNothing,
       "tevfx: " + hidden + ": No such file or directory\n"},
      {"a key text where a new key file goes",
       {"key", "new", "--out", "nowhere/" + key, "--unencrypted"},
       1,
       kNothing,
       "tevfx: " + hidden + ": No such file or directory\n"},
      {"a key text for an address", {"address", key}, 1, kNothing, not_address},
      {"a key's body for an address", {"address", body}, 1, kNothing, not_address},
      {"a key text for a kind",
       {"decode", "--fx", "secp256k1", "--kind", key, "00"},
       2,
       kNothing,
       Expect::Re("tevfx: --kind " + hidden + " is not a record of --fx secp256k1; one of: .*\n" +
                  kUsageHint)},
      {"a key text for the kind to encode",
       {"encode", "--fx", "secp256k1", "--kind", key, "{}"},
       2,
       kNothing,
       Expect::Re("tevfx: --kind " + hidden + " is not a record of --fx secp256k1; one of: .*\n" +
                  kUsageHint)},
      {"a key text the command line parser would quote",
       {"decode", "--fx", key, "00"},
       2,
       kNothing,
       Expect::Re("tevfx: --fx: " + hidden + " not in .*\n" + kUsageHint)},
      {"a key text after --fx=",
       {"decode", "--fx=" + key, "00"},
       2,
       kNothing,
       Expect::Re("tevfx: --fx: " + hidden + " not in .*\n" + kUsageHint)},
      {"a key text as an extra argument",
       {"key", "show", "demo.key", key},
       2,
       kNothing,
       Expect::Re("tevfx: .*" + hidden + "\n" + kUsageHint)},
      {"a key text as a command",
       {key},
       2,
       kNothing,
       "tevfx: unknown command: " + hidden + "\n" + kUsageHint},
      {"a long file name",
       {"key", "show", std::string(100000, 'a')},
       1,
       kNothing,
       "tevfx: " + std::string(64, 'a') + "...: File name too long\n"},
      {"a long file name of two-byte characters",
       {"key", "show",
        "dir/" +
            [] {
              // A loop is used because the string constructor can repeat only a single char, and
              // this character is two bytes. The name comes to 200 bytes, within the usual limit
              // of 255, so the error is a missing file and not a name that is too long.
              std::string name;
              for (int i = 0; i < 100; ++i) name += "\xc3\xa9";
              return name;
            }()},
       1,
       kNothing,
       "tevfx: dir/" +
           [] {
             // "dir/" is 4 characters, so 60 more make the 64 that are quoted. They take 124
             // bytes, which shows that characters are counted and that none is split in the
             // middle.
             std::string name;
             for (int i = 0; i < 60; ++i) name += "\xc3\xa9";
             return name;
           }() +
           "...: No such file or directory\n"},
      {"a long kind",
       {"decode", "--fx", "secp256k1", "--kind", std::string(1000, 'k'), "00"},
       2,
       kNothing,
       Expect::Re("tevfx: --kind k{64}\\.\\.\\. is not a record of --fx secp256k1; one of: .*\n" +
                  kUsageHint)},
      {"a long command",
       {std::string(1000, 'c')},
       2,
       kNothing,
       "tevfx: unknown command: " + std::string(64, 'c') + "...\n" + kUsageHint},
      {"a long value the command line parser would quote",
       {"decode", "--fx", std::string(1000, 'f'), "00"},
       2,
       kNothing,
       Expect::Re("tevfx: --fx: f{64}\\.\\.\\. not in .*\n" + kUsageHint)},
  });
}

// The address `tevfx address` reads from a printed form, as its JSON (an
// empty object when it reads none).
nlohmann::json ReadBack(const std::string& text) {
  // --json gives the form, part, alias and bytes as separate fields, so a caller need not take a
  // report for people apart.
  const Outcome read = RunTool({"address", "--json", text}, "");
  // EXPECT is used because ASSERT returns without a value, which a function with a result cannot
  // do. The code therefore has to go on after a failure.
  EXPECT_EQ(read.status, 0) << text << ": " << read.err;
  // With exceptions off, text that is not JSON gives a discarded value, which is not an object.
  // Returning an empty object then lets callers use value() with a default; on anything but an
  // object, value() throws and would end the test early.
  nlohmann::json json = nlohmann::json::parse(read.out, nullptr, /*allow_exceptions=*/false);
  return json.is_object() ? json : nlohmann::json::object();
}

// The value after "<label>:" in a report for people.
std::map<std::string, std::string> Lines(const std::string& out) {
  // The map is keyed by label, so a test can ask for a line without depending on its position. If
  // a label came twice, the later value would stay.
  std::map<std::string, std::string> values;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // The first ": " ends the label, so a colon further on, as in a part made of punctuation,
    // stays in the value. A line without one is skipped.
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    // Skips the padding: "bech32 address:   tev1..." gives the key "bech32 address" and the value
    // "tev1...". A value of nothing but spaces is not provided for, as substr would then throw.
    values[line.substr(0, colon)] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return values;
}

// Every address form the tool prints, for people and for scripts, under
// human-readable parts and chain aliases at the edges of what is allowed,
// reads back through `tevfx address` to the same bytes, part and alias; a
// part or alias whose forms would not read back is refused as a usage error.
TEST_F(ToolTest, EveryPrintedAddressReadsBack) {
  // The bytes that the short ID, the bech32 form and the chain form must all read back to.
  const std::string demo_bytes = "0x6f633f7da50e5585891e33148c456d1c92a66576";
  struct Forms {
    std::string hrp;
    std::string chain;
  };
  // Accepted pairs near the edges: upper case, which is printed in lower case; a part with a 1 in
  // it, since the last 1 is the separator; the longest part, with a 200-character alias; quotes
  // and backslashes, which JSON must escape; and aliases like "0y" and "x0" that come close to 0x
  // without starting with it.
  const std::vector<Forms> forms = {
      {"tev", "X"},
      {"TEV", "Chain_9"},
      {"a", "0y"},
      {std::string(51, 'z'), std::string(200, 'c')},
      {"a1b1", "1"},
      {"q\"uo\\te", "\"\\"},
      {"!#$%&'()*+,./:;<=>?@[]^_`{|}~", "x0"},
  };
  // Refused, or read back: a dash would start a chain alias, "0x" an
  // Ethereum-style address.
  const std::vector<Forms> refusable = {{"a-b", "X"}, {"-", "X"},    {"0xab", "X"},
                                        {"0X", "X"},  {"tev", "0x"}, {"tev", "0Xy"}};
  // Takes its argument by value, so the caller's string is left as it was.
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  // `text` reads back to `bytes`, and a bech32 form to the part and alias.
  const auto expect_reads_back = [&](const std::string& text, const std::string& bytes,
                                     const Forms& f, bool chained) {
    // The trace names the text being read, as this is called for many texts and a failed
    // comparison alone would not say which.
    SCOPED_TRACE(text);
    const nlohmann::json read = ReadBack(text);
    // A missing field gives "", which never equals the bytes, so it counts as a failed comparison
    // and not as an exception.
    EXPECT_EQ(read.value("bytes", ""), bytes);
    const std::string form = read.value("form", "");
    // Short IDs and Ethereum-style addresses carry neither part nor alias, so for them the bytes
    // are all there is to compare.
    if (form == "bech32" || form == "chain-prefixed bech32") {
      // The part is compared in lower case because that is how it is printed: "TEV" comes back as
      // "tev". The alias below keeps its case, so "Chain_9" must come back unchanged.
      EXPECT_EQ(read.value("hrp", ""), lower(f.hrp));
      // Catches a part that was taken for an alias, or the other way round, even where the bytes
      // come out right.
      EXPECT_EQ(form == "chain-prefixed bech32", chained);
      EXPECT_EQ(read.value("chainAlias", ""), chained ? f.chain : "");
    }
  };
  // The digits of an EIP-55 address are its bytes in hex and only the capitals carry the checksum,
  // so lower case gives the bytes as the tool prints them.
  const std::string eth_bytes = lower(std::string(kDemoEthereum));
  // The flag says whether a refusal is an acceptable answer for the pair. It is false for `forms`,
  // so refusing one of those fails the test.
  std::vector<std::pair<Forms, bool>> all;
  all.reserve(forms.size() + refusable.size());
  for (const Forms& f : forms) all.emplace_back(f, false);
  for (const Forms& f : refusable) all.emplace_back(f, true);
  for (const auto& [f, may_be_refused] : all) {
    SCOPED_TRACE("--hrp " + f.hrp + " --chain " + f.chain);
    // The same options go to all three commands, so that their forms can be compared.
    const std::vector<std::string> args = {"--hrp", f.hrp, "--chain", f.chain};
    std::vector<std::string> show = {"key", "show", "demo.key"};
    show.insert(show.end(), args.begin(), args.end());
    std::vector<std::string> show_json = show;
    show_json.push_back("--json");
    // No --out and no --print-secret, so this run writes no file and the new secret is dropped.
    std::vector<std::string> made = {"key", "new", "--json"};
    made.insert(made.end(), args.begin(), args.end());

    const Outcome people = RunTool(show, dir_.path());
    const Outcome scripts = RunTool(show_json, dir_.path());
    // A refusal counts only if both kinds of report give it. Should just one of them refuse, the
    // assertions below fail. A pair that is accepted goes on and has to read back like the others.
    if (may_be_refused && people.status == 2 && scripts.status == 2) continue;
    ASSERT_EQ(people.status, 0) << people.err;
    ASSERT_EQ(scripts.status, 0) << scripts.err;
    // Both reports are taken apart by name, so the loop can look up the same form in each.
    const std::map<std::string, std::string> lines = Lines(people.out);
    const nlohmann::json json = nlohmann::json::parse(scripts.out, nullptr, false);
    ASSERT_TRUE(json.is_object()) << scripts.out;
    // Pairs the label people see with the JSON key of the same form.
    for (const auto& [label, key] : std::vector<std::pair<std::string, std::string>>{
             {"address", "address"},
             {"bech32 address", "bech32Address"},
             {"chain address", "chainAddress"},
             {"ethereum address", "ethereumAddress"}}) {
      // Only the chain form has an alias in front; the plain bech32 form has to come back without
      // one, although --chain was given.
      const bool chained = key == "chainAddress";
      // The Ethereum-style address is computed from the public key in its own way, so it has its
      // own bytes.
      const std::string& bytes = key == "ethereumAddress" ? eth_bytes : demo_bytes;
      // The form for people is the same text, so one read covers both.
      ASSERT_TRUE(lines.contains(label)) << people.out;
      // Lines are looked up with at, which throws on a missing label; the assertion before it
      // turns that into a readable failure.
      EXPECT_EQ(lines.at(label), json.value(key, ""));
      expect_reads_back(json.value(key, ""), bytes, f, chained);
    }
    // `key new` prints a new key's forms the same way (checked once, at the
    // longest part and alias).
    if (f.hrp.size() != 51) continue;
    // Reached only for the pair with the 51-character part, so a single new key is made in the
    // whole loop.
    const Outcome fresh = RunTool(made, dir_.path());
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const nlohmann::json fresh_json = nlohmann::json::parse(fresh.out, nullptr, false);
    ASSERT_TRUE(fresh_json.is_object()) << fresh.out;
    for (const std::string key : {"address", "bech32Address", "chainAddress", "ethereumAddress"}) {
      // The bytes of a new key are not known beforehand, so its forms are compared with one
      // another and not with a constant.
      const nlohmann::json read = ReadBack(fresh_json.value(key, ""));
      // `address` names the short ID for the first three forms and the checksummed text for the
      // Ethereum-style one, so each is compared with the form it should lead back to.
      const std::string want = key == "ethereumAddress" ? "ethereumAddress" : "address";
      // The two defaults differ on purpose: if the field were missing on both sides, "-" would
      // still not equal "", and the check would fail.
      EXPECT_EQ(read.value("address", "-"), fresh_json.value(want, "")) << key;
    }
  }
  // The owners `decode` prints, and the signers a refused spend names.
  const std::string utxo =
      "0x00000000000200000000000003e8000000000000000000000001000000016f633f7da50e5585891e33148c456d"
      "1c92a66576";
  // The output's last 20 bytes are the demo address, so the owner printed for it has to read back
  // to demo_bytes.
  const Outcome decoded = RunTool({"decode", "--json", "--fx", "secp256k1", utxo}, "");
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  const nlohmann::json owners = nlohmann::json::parse(decoded.out, nullptr, false);
  ASSERT_TRUE(owners.is_object()) << decoded.out;
  // forms.front() is the pair "tev" and "X"; its part is what a bech32 owner would have to show.
  // The last argument says that no alias is expected.
  expect_reads_back(owners["value"]["addresses"][0].get<std::string>(), demo_bytes, forms.front(),
                    false);
  // The README's credential of the demo key over "pay 1000", for other bytes.
  const std::string cred =
      "0x00000000000400000001d024255a18b511ceee9f602e8982bf13608cc1c1df102d1c92b5b6a2cb07a2486ae0b5"
      "fc0c46d1b9822c9f487020e4d66e25ac25d7f5183d02a9056f7885099a01";
  // The bytes given are "pay 9999" in hex, while the credential signs "pay 1000". Recovery over
  // other bytes gives some other key and not a failure, so the refusal names two addresses: the
  // owner expected and the signer found.
  const Outcome refused = RunTool(
      {"verify", "--fx", "secp256k1", "--tx", "0x7061792039393939", "--input",
       "0x00000000000000000000000003e80000000100000000", "--credential", cred, "--utxo", utxo},
      "");
  const std::string from = "expected signature from ";
  const std::string got = " but got from ";
  // Both markers must be there before the text is cut: adding to npos would wrap round and give a
  // wrong position.
  ASSERT_TRUE(refused.err.find(from) != std::string::npos &&
              refused.err.find(got) != std::string::npos)
      << refused.err;
  // The expected address lies between the two markers, so it starts after the first and ends where
  // the second begins.
  const std::size_t expected_at = refused.err.find(from) + from.size();
  const std::size_t got_at = refused.err.find(got);
  expect_reads_back(refused.err.substr(expected_at, got_at - expected_at), demo_bytes,
                    forms.front(), false);
  // The signer runs to the end of the message; the extra 1 leaves out the final line break, which
  // is not part of the address.
  const nlohmann::json signer = ReadBack(
      refused.err.substr(got_at + got.size(), refused.err.size() - got_at - got.size() - 1));
  // Whose address this is cannot be known beforehand, so the check is that it reads as a short ID.
  // ReadBack has already checked that reading it succeeded.
  EXPECT_EQ(signer.value("form", ""), "cb58");
  // What `address` prints of an address is itself an address.
  expect_reads_back(ReadBack(std::string(kDemoBech32)).value("address", ""), demo_bytes,
                    forms.front(), false);
  expect_reads_back(ReadBack(std::string(kDemoEthereum)).value("address", ""), eth_bytes,
                    forms.front(), false);
}

}  // namespace
}  // namespace tev::tevfx::testing
