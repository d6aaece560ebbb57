// `tevfx spend` driven through the command line: a 2-of-3 spend made, signed
// apart, combined and finalised; the refusals of each command; and a signed
// spend file tampered in each field, refused by `spend sign`, `combine` and
// `finalize` with the error of that field.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools/tevfx/run_tool.h"
#include "tools/tevfx/tevfx_test_util.h"

namespace tev::tevfx::testing {
namespace {

// The holders of testdata/holder{1,2,3}.key, in ascending address order.
const std::string kA1 = "2wwzcT8p8N82ZDcYiGPpf8P7yNovVKh15";
// This order is the order of the addresses in Vault(), so kA1, kA2 and kA3 have the indices 0, 1
// and 2 there. Signature indices refer to these places.
const std::string kA2 = "BC75ktizKzCkCNrapiafuaGcrUz4Qi1cj";
const std::string kA3 = "JuBqsoUWhCh8GPhk6vbqoaAYoVVD3phSN";
const std::string kTx = "0x706179203530303020746f2064617665";  // "pay 5000 to dave"

// Builds the JSON of the output to spend from raw string pieces, with the addresses spliced in
// between. Any two of the three holders can meet the threshold of 2. A lock time of 0 lets the
// table below finalise even with the clock at 0.
std::string Vault(int amount = 5000) {
  return R"({"type":"secp256k1fx.TransferOutput","value":{"addresses":[")" + kA1 + R"(",")" + kA2 +
         R"(",")" + kA3 + R"("],"amount":)" + std::to_string(amount) +
         R"(,"locktime":0,"threshold":2}})";
}

// Each test starts from the three holders' keys, an unsigned spend and two copies of it that carry
// one signature each. Neither signed copy reaches the threshold alone; together they do.
class SpendTest : public ToolTest {
 protected:
  // The base class goes first, since it writes demo.key, which serves below as an outsider's key
  // and as a file that is no spend file. Both signing steps read spend.json and write elsewhere,
  // so it stays unsigned and the two signatures are made independently.
  void SetUp() override {
    ToolTest::SetUp();
    for (const char* name : {"holder1.key", "holder2.key", "holder3.key"}) {
      const Outcome copied = RunShell("install -m 600 " + TestData(name) + " .", dir_.path());
      ASSERT_EQ(copied.status, 0) << copied.err;
    }
    // spend.json: holders 1 and 3 chosen; one.json: signed by holder 1.
    Must({"spend", "new", "--fx", "secp256k1", "--tx", kTx, "--utxo", Vault(), "--signers",
          kA1 + "," + kA3, "--out", "spend.json"});
    Must({"spend", "sign", "--key", "holder1.key", "spend.json", "--out", "one.json"});
    Must({"spend", "sign", "--key", "holder3.key", "spend.json", "--out", "three.json"});
  }

  // For steps that have to succeed before a test means anything. The assertion returns from Must()
  // alone, so SetUp() goes on to its next step, but GoogleTest does not run a test body after a
  // fatal failure in SetUp().
  void Must(const std::vector<std::string>& args) {
    const Outcome outcome = RunTool(args, dir_.path());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
  }
};

TEST_F(SpendTest, Commands) {
  // Shared by both incomplete finalize cases: with --json the error goes to standard output as
  // JSON and this same line still goes to standard error.
  const std::string missing3 = "tevfx: spend is missing signatures: item 0: " + kA3 + "\n";
  // Order matters: the combine case writes both.json, which the finalize cases after it read.
  // Run() also repeats each case with --json, so a command with --out writes its file twice. In
  // the finalize case the input's hex ends in 1388, which is 5000, then 00000002 for two indices,
  // then 00000000 and 00000002: holders 1 and 3 at places 0 and 2 of the output. Refusals by the
  // tool's checks exit with 1; wrong usage exits with 2 and ends in the usage hint.
  Run({
      {"show one signature",
       {"spend", "show", "one.json"},
       0,
       Expect::Re("spend file: tevfx-spend/1, secp256k1\ntx:         " + kTx +
                  "\n(.|\n)*signers:    " + kA1 + ", " + kA3 + "\npresent:    " + kA1 +
                  "\nmissing:    " + kA3 + "\nincomplete\n"),
       kNothing},
      {"show for scripts",
       {"spend", "show", "--json", "one.json"},
       0,
       Expect::Re(R"(\{"complete":false,"format":"tevfx-spend/1",.*"missing":\[")" + kA3 +
                  R"("\],"present":\[")" + kA1 + R"("\].*"threshold":2.*\}\n)"),
       kNothing},
      {"finalize incomplete", {"spend", "finalize", "one.json"}, 1, kNothing, missing3},
      {"finalize incomplete, scripts",
       {"spend", "finalize", "--json", "one.json"},
       1,
       R"({"ok":false,"error":"spend is missing signatures: item 0: )" + kA3 +
           R"(","missing":[[")" + kA3 + "\"]]}\n",
       missing3},
      {"combine",
       {"spend", "combine", "one.json", "three.json", "--out", "both.json"},
       0,
       "missing:    none\nspend file: both.json\n",
       kNothing},
      {"finalize",
       {"spend", "finalize", "both.json"},
       0,
       Expect::Re("item 0 input: +0x0000000000000000000000001388000000020000000000000002\n"
                  "(.|\n)*item 0 credential: +0x00000000000400000002(.|\n)*\nok\n"),
       kNothing},
      {"finalize with the clock at 0 (lock time 0)",
       {"spend", "finalize", "--time", "0", "both.json"},
       0,
       Expect::Re("(.|\n)*ok\n"),
       kNothing},
      {"a key that is not chosen",
       {"spend", "sign", "--key", "holder2.key", "spend.json"},
       1,
       kNothing,
       "tevfx: key is a chosen signer of no item: " + kA2 + "\n"},
      {"an outsider's key",
       {"spend", "sign", "--key", "demo.key", "spend.json"},
       1,
       kNothing,
       "tevfx: key is a chosen signer of no item: " + std::string(kDemoAddress) + "\n"},
      {"signing to standard output",
       {"spend", "sign", "--key", "holder3.key", "one.json"},
       0,
       Expect::Re("\\{\n  \"format\": \"tevfx-spend/1\",(.|\n)*\\}\n"),
       kNothing},
      {"too few chosen signers",
       {"spend", "new", "--fx", "secp256k1", "--tx", kTx, "--utxo", Vault(), "--signers", kA2},
       1,
       kNothing,
       "tevfx: item 0: fewer chosen signers own the output than its threshold: 1 of the chosen "
       "signers own the output, threshold 2\n"},
      {"the amount guard",
       {"spend", "new", "--fx", "secp256k1", "--tx", kTx, "--utxo", Vault(), "--signers",
        kA1 + "," + kA2, "--amount", "4000"},
       1,
       kNothing,
       "tevfx: --amount differs from what the outputs hold\ntevfx: 4000 asked, the transfers "
       "spend 5000\n"},
      {"a signer that is no address",
       {"spend", "new", "--fx", "secp256k1", "--tx", kTx, "--utxo", Vault(), "--signers", "nobody"},
       1,
       kNothing,
       Expect::Re("tevfx: --signers: .+\n")},
      {"an output the extension does not spend",
       {"spend", "new", "--fx", "property", "--tx", kTx, "--utxo", Vault(), "--signers", kA1},
       1,
       kNothing,
       Expect::Re("tevfx: --utxo: type: json: unknown record kind: .*\n")},
      {"no transaction",
       {"spend", "new", "--fx", "secp256k1", "--utxo", Vault(), "--signers", kA1},
       2,
       kNothing,
       Expect::Re("tevfx: .*\n" + kUsageHint)},
      {"combine needs two",
       {"spend", "combine", "one.json", "--out", "x.json"},
       2,
       kNothing,
       Expect::Re("tevfx: .*\n" + kUsageHint)},
      {"not a spend file",
       {"spend", "show", "demo.key"},
       1,
       kNothing,
       Expect::Re("tevfx: demo.key: malformed JSON input.*\n")},
  });

  // Another spend of the same output does not combine with this one.
  const Outcome other = RunTool({"spend", "new", "--fx", "secp256k1", "--tx", "0x00", "--utxo",
                                 Vault(), "--signers", kA1 + "," + kA3, "--out", "other.json"},
                                dir_.path());
  // The output and the chosen signers equal those of spend.json, so the transaction is the only
  // thing left for combine to object to.
  ASSERT_EQ(other.status, 0) << other.err;
  // The error names other.json, the second file given, as the one that disagrees.
  Run({{"combining another spend",
        {"spend", "combine", "one.json", "other.json", "--out", "x.json"},
        1,
        kNothing,
        "tevfx: other.json: spend files are not of the same spend: the transaction bytes "
        "differ\n"}});
}

// A signed copy changed in one field is refused by every command that reads
// it, with that field's error.
TEST_F(SpendTest, TamperedFilesAreRefused) {
  // Parsed once and kept unchanged as the source of every tampered copy. It holds the signature of
  // holder 1 only.
  const nlohmann::json signed_doc = nlohmann::json::parse(dir_.Read("one.json"));
  // One edit and the text its refusal must contain. The edit is a plain function pointer, so the
  // lambdas in the table cannot capture anything.
  struct Tamper {
    const char* name;
    void (*edit)(nlohmann::json&);
    std::string error;
  };
  // Each edit breaks the agreement between two parts of the file, or the format name. The
  // transaction bytes change while txHash stays; the output says 50000 while the input still says
  // 5000; the indices go from 0 and 2 to 0 and 1, which names holder 2 while the signers still
  // list holder 3.
  const std::vector<Tamper> tampers = {
      {"transaction bytes", [](nlohmann::json& d) { d["tx"] = "0x70617920393939"; },
       "transaction bytes do not hash to the file's txHash"},
      {"an amount", [](nlohmann::json& d) { d["items"][0]["utxo"]["value"]["amount"] = 50000; },
       "input amount differs from the output's amount"},
      {"an index",
       [](nlohmann::json& d) { d["items"][0]["input"]["value"]["signatureIndices"][1] = 1; },
       "signers differ from the addresses the signature indices name"},
      {"a signature",
       [](nlohmann::json& d) {
         // The binding refers to the value inside the document, so assigning to sig changes the
         // file's own signature.
         for (auto& [signer, sig] : d["items"][0]["signatures"].items()) {
           std::string text = sig;
           // Picks a character that is sure to differ: an 'a' becomes 'b', anything else becomes
           // 'a'. The length stays the same, and both letters are hex digits.
           text[10] = text[10] == 'a' ? 'b' : 'a';
           sig = text;
         }
       },
       "signature does not recover to the address it is filed under"},
      {"the format version", [](nlohmann::json& d) { d["format"] = "tevfx-spend/9"; },
       "unknown spend file format"},
  };
  for (const Tamper& t : tampers) {
    SCOPED_TRACE(t.name);
    // A fresh copy for each row, so edits do not add up and each refusal comes from one change.
    nlohmann::json doc = signed_doc;
    t.edit(doc);
    dir_.Write("tampered.json", doc.dump(2));
    // In the combine command three.json is intact and comes first, so the error has to single out
    // the tampered file. For finalize the copy is also short of holder 3's signature, yet the
    // field's own error is expected.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"spend", "sign", "--key", "holder3.key", "tampered.json"},
             {"spend", "combine", "three.json", "tampered.json", "--out", "x.json"},
             {"spend", "finalize", "tampered.json"},
             {"spend", "finalize", "--json", "tampered.json"}}) {
      SCOPED_TRACE(args[1]);
      const Outcome outcome = RunTool(args, dir_.path());
      EXPECT_EQ(outcome.status, 1);
      // The file name and the field's error are searched for separately, which leaves the wording
      // between and after them open.
      EXPECT_NE(outcome.err.find("tevfx: tampered.json: "), std::string::npos) << outcome.err;
      EXPECT_NE(outcome.err.find(t.error), std::string::npos) << outcome.err;
      // True for the last command only. The other commands have something else at args[2], which
      // exists in all four.
      if (args.back() == "tampered.json" && args[2] == "--json") {
        const auto json = nlohmann::json::parse(outcome.out, nullptr, false);
        // The default of true makes a missing "ok" count as a failure.
        EXPECT_EQ(json.value("ok", true), false) << outcome.out;
      }
    }
  }
}

}  // namespace
}  // namespace tev::tevfx::testing
