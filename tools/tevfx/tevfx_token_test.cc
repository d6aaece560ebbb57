// Keys in a hardware token through the tool: the README's 2-of-3 custody
// with holder 3's key made in a softhsm2 token (it never leaves it), the
// token's signature verifying through the extension, and a wrong PIN or a
// half-named token refused.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/tevfx/run_tool.h"
#include "tools/tevfx/tevfx_test_util.h"

namespace tev::tevfx::testing {
namespace {

// Drives the tool end to end against a real PKCS#11 module, with a fresh token built for each
// test. The fixture's set-up must finish first: it writes the token configuration, points the
// environment at it, creates the token and its key pair, then puts the PIN and holder key files
// beside them. The tests run the tool in that same temporary directory, so they name files
// relatively and pass results on through JSON members and files. One test follows a custody spend
// from addresses to a finalised transaction; the others cover the PIN prompt and the refusals.
constexpr std::string_view kModule = "/usr/lib/softhsm/libsofthsm2.so";

// Plain text search, not a JSON parser: it finds the first `"name":"` with no space after the
// colon and reads up to the next quote, so it suits compact output and string values without
// escapes. In `{"address":"abc"}` the key is found at 1, the value starts at 12 and the quote at
// 15 gives three characters. A missing member gives an empty string.
std::string Member(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const std::size_t at = json.find(key);
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size();
  return json.substr(start, json.find('"', start) - start);
}

class TokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in set-up also keeps the test body from running, so no test
    // meets a half-made token.
    if (sizeof(void*) != 8) GTEST_SKIP() << "Debian's softhsm2 module is built for 64 bits only";
    ASSERT_EQ(::access(std::string(kModule).c_str(), R_OK), 0)
        << "softhsm2 is not installed (scripts/setup.sh)";
    dir_.Write("softhsm2.conf", "directories.tokendir = " + dir_.File("tokens") +
                                    "\nobjectstore.backend = file\nlog.level = ERROR\n");
    // The configuration's path: the tool and the module inherit it.
    ASSERT_EQ(::setenv("SOFTHSM2_CONF", dir_.File("softhsm2.conf").c_str(), 1), 0);
    // The steps are joined with && because each needs the one before: the configured token
    // directory must exist before the token is initialised, and the key pair is generated by
    // logging in with the PIN just set. The labels and PIN here are the ones the tests use later.
    const Outcome made = RunShell(
        "mkdir tokens && softhsm2-util --init-token --free --label custody --pin 4321 "
        "--so-pin 8765 && pkcs11-tool --module " +
            std::string(kModule) +
            " --token-label custody --login --pin 4321 --keypairgen --key-type EC:secp256k1 "
            "--label holder3",
        dir_.path());
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    dir_.Write("pin", "4321\n");
    dir_.Write("wrong-pin", "1234\n");
    // The file-based holders' keys are copied in because the tool runs in the temporary directory
    // and the tests pass bare file names.
    for (const char* name : {"holder1.key", "holder2.key"}) {
      std::ifstream key(TestData(name));
      std::stringstream text;
      text << key.rdbuf();
      dir_.Write(name, text.str());
    }
  }

  // For steps expected to succeed. A failure is recorded without ending the test, and the outcome
  // is still returned; runs meant to fail call RunTool directly.
  Outcome Must(const std::vector<std::string>& args) {
    Outcome run = RunTool(args, dir_.path());
    EXPECT_EQ(run.status, 0) << run.err;
    return run;
  }

  std::vector<std::string> Token(std::string_view pin_file = "pin") const {
    return {"--pkcs11-module", std::string(kModule), "--token-label",      "custody", "--key-label",
            "holder3",         "--pin-file",         std::string(pin_file)};
  }

  // As a member, this hides the namespace's function of the same name inside the fixture and its
  // tests.
  static std::vector<std::string> With(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  TempDir dir_;
};

TEST_F(TokenTest, CustodyWithOneHolderOnTheToken) {
  const std::string a1 = Member(Must({"key", "show", "holder1.key", "--json"}).out, "address");
  const std::string a2 = Member(Must({"key", "show", "holder2.key", "--json"}).out, "address");
  const std::string a3 = Member(Must(With({"key", "show", "--json"}, Token())).out, "address");
  // Without this, two failed lookups would both be empty and the URI comparison below would pass.
  ASSERT_FALSE(a3.empty());
  // The same key through a URI.
  EXPECT_EQ(Member(Must({"key", "show", "--json", "--pin-file", "pin", "--pkcs11-uri",
                         "pkcs11:token=custody;object=holder3?module-path=" + std::string(kModule)})
                       .out,
                   "address"),
            a3);

  // Addresses in ascending byte order, as the output requires.
  std::vector<std::pair<std::string, std::string>> by_bytes;
  // Pairs compare by their first element, so sorting on the decoded bytes carries each address
  // text along. Sorting the texts themselves could give another order.
  for (const std::string& a : {a1, a2, a3}) {
    by_bytes.emplace_back(Member(Must({"address", "--json", a}).out, "bytes"), a);
  }
  std::ranges::sort(by_bytes);
  const std::string vault_json =
      "{\"type\":\"secp256k1fx.TransferOutput\",\"value\":{\"addresses\":[\"" + by_bytes[0].second +
      "\",\"" + by_bytes[1].second + "\",\"" + by_bytes[2].second +
      "\"],\"amount\":5000,\"locktime\":0,\"threshold\":2}}";
  const Outcome vault = Must({"encode", "--fx", "secp256k1", vault_json});
  std::string utxo = vault.out;
  while (!utxo.empty() && utxo.back() == '\n') utxo.pop_back();
  ASSERT_TRUE(utxo.starts_with("0x")) << vault.out;

  // Holders 1 and 3 are named as signers, which meets the threshold of 2; holder 2 contributes
  // only an address. Both sign the same unsigned spend.json into separate copies, and combine then
  // merges the two.
  Must({"spend", "new", "--fx", "secp256k1", "--tx", "0x706179203530303020746f2064617665", "--utxo",
        utxo, "--signers", a1 + "," + a3, "--out", "spend.json"});
  Must({"spend", "sign", "--key", "holder1.key", "spend.json", "--out", "holder1-copy.json"});
  const Outcome token_signed =
      Must(With({"spend", "sign", "spend.json", "--out", "holder3-copy.json", "--json"}, Token()));
  EXPECT_EQ(Member(token_signed.out, "signer"), a3) << token_signed.out;
  Must({"spend", "combine", "holder1-copy.json", "holder3-copy.json", "--out", "signed.json"});
  // Finalising verifies the input and credential through the extension.
  const Outcome final_run = Must({"spend", "finalize", "signed.json", "--json"});
  EXPECT_NE(final_run.out.find("\"credential\""), std::string::npos) << final_run.out;

  // `sign` with the token: a credential that verifies against an output of
  // holder 3 alone.
  const std::string tx = "0x7061792031303030";
  const Outcome one =
      Must({"encode", "--fx", "secp256k1",
            "{\"type\":\"secp256k1fx.TransferOutput\",\"value\":{\"addresses\":[\"" + a3 +
                "\"],\"amount\":1000,\"locktime\":0,\"threshold\":1}}"});
  std::string one_utxo = one.out.substr(0, one.out.find('\n'));
  const Outcome cred = Must(With({"sign", "--hex", tx, "--credential", "--json"}, Token()));
  EXPECT_EQ(Member(cred.out, "signer"), a3);
  // The input has to agree with the output above: 0x3e8 is its amount of 1000, followed by a count
  // of one and index 0, the sole address.
  const std::string input = "0x00000000000000000000000003e80000000100000000";
  Must({"verify", "--fx", "secp256k1", "--tx", tx, "--input", input, "--credential",
        Member(cred.out, "credential"), "--utxo", one_utxo});
  // Only the transaction bytes differ from the accepted run, so the refusal shows that the
  // signature is bound to them.
  const Outcome other =
      RunTool({"verify", "--fx", "secp256k1", "--tx", "0x7061792039393939", "--input", input,
               "--credential", Member(cred.out, "credential"), "--utxo", one_utxo},
              dir_.path());
  EXPECT_EQ(other.status, 1) << "the token's credential verified for other bytes";
}

// No PIN file is given, so the tool has to prompt; the terminal helper gets the expected prompt
// paired with its answer. The captured output must show the address but not the typed digits.
TEST_F(TokenTest, PINAskedOnTheTerminalWithoutEcho) {
  const Outcome shown = RunOnTerminal({"key", "show", "--pkcs11-module", std::string(kModule),
                                       "--token-label", "custody", "--key-label", "holder3"},
                                      dir_.path(), {{"PIN of the token custody: ", "4321"}});
  ASSERT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find("address:"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("4321"), std::string::npos) << "the PIN was echoed: " << shown.out;
}

// Status 1 marks a request that was refused or failed in use, while the two option mistakes give
// status 2 and end with the usage hint.
TEST_F(TokenTest, Refusals) {
  const Outcome wrong = RunTool(With({"sign", "--hex", "0x01"}, Token("wrong-pin")), dir_.path());
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "tevfx: token custody, key holder3: wrong PIN\n");
  // The PIN is correct here, so the unknown key label alone causes the failure.
  const Outcome unknown =
      RunTool({"key", "show", "--pkcs11-module", std::string(kModule), "--token-label", "custody",
               "--key-label", "nobody", "--pin-file", "pin"},
              dir_.path());
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("no single key pair with that label in the token"), std::string::npos)
      << unknown.err;
  const Outcome half = RunTool(
      {"sign", "--hex", "0x01", "--token-label", "custody", "--pin-file", "pin"}, dir_.path());
  EXPECT_EQ(half.status, 2);
  EXPECT_EQ(half.err,
            "tevfx: a token needs --pkcs11-module, --token-label and --key-label (or "
            "--pkcs11-uri)\n" +
                kUsageHint);
  // x.json is never created, so the expected message also requires the option conflict to be
  // reported ahead of any missing file.
  const Outcome both =
      RunTool(With({"spend", "sign", "--key", "holder1.key", "x.json"}, Token()), dir_.path());
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err, "tevfx: a key file and a token exclude each other\n" + kUsageHint);
  // The PIN in the URI is the right one and a PIN file is supplied too, yet the run must still
  // fail, and without repeating the PIN in its error.
  const Outcome pin_in_uri =
      RunTool({"key", "show", "--pin-file", "pin", "--pkcs11-uri",
               "pkcs11:token=custody;object=holder3?module-path=" + std::string(kModule) +
                   "&pin-value=4321"},
              dir_.path());
  EXPECT_EQ(pin_in_uri.status, 1);
  EXPECT_NE(pin_in_uri.err.find("a PIN is never taken from a URI"), std::string::npos)
      << pin_in_uri.err;
  EXPECT_EQ(pin_in_uri.err.find("4321"), std::string::npos) << "the PIN was echoed";
}

}  // namespace
}  // namespace tev::tevfx::testing
