// `tevfx spend` driven through the command line: a 2-of-3 spend made, signed
// apart, combined and finalised; the refusals of each command; and a signed
// spend file tampered in each field, refused by `spend sign`, `combine` and
// `finalize` with the error of that field.
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tev/crypto/secp256k1/private_key.h"
#include "tev/spendfile/spend_file.h"
#include "tev/vms/secp256k1fx/transfer_output.h"
#include "tools/tevfx/run_tool.h"
#include "tools/tevfx/tevfx_test_util.h"

namespace tev::tevfx::testing {
namespace {

// The holders of testdata/holder{1,2,3}.key, in ascending address order.
const std::string kA1 = "2wwzcT8p8N82ZDcYiGPpf8P7yNovVKh15";
// This owner sits at position 1 and is left out of the signers of spend.json, so that spend names
// positions 0 and 2. Tests use it as the owner who was not chosen, and as the one whose address
// can change without upsetting the chosen signers.
const std::string kA2 = "BC75ktizKzCkCNrapiafuaGcrUz4Qi1cj";
const std::string kA3 = "JuBqsoUWhCh8GPhk6vbqoaAYoVVD3phSN";
// The text is 16 bytes long, which is the "tx size" that `spend show` is expected to print for it.
const std::string kTx = "0x706179203530303020746f2064617665";  // "pay 5000 to dave"

// Returns the JSON record of an output owned by all three holders, any two of whom can spend it.
// The addresses must stay in ascending order: `encode` refuses unsorted owners, and the
// OutputBuilder test compares its own sorted result with this record.
std::string Vault(std::uint64_t amount = 5000) {
  return R"({"type":"secp256k1fx.TransferOutput","value":{"addresses":[")" + kA1 + R"(",")" + kA2 +
         R"(",")" + kA3 + R"("],"amount":)" + std::to_string(amount) +
         R"(,"locktime":0,"threshold":2}})";
}

// Gives each test a scratch folder with three key files, an unsigned spend and two copies of it
// with one signature each. No copy is complete: the threshold is 2, so a test that wants to
// finalise this spend must first combine one.json with three.json.
class SpendTest : public ToolTest {
 protected:
  // The base SetUp has to come first, because the steps after it work inside dir_. A fatal failure
  // anywhere in here, also inside Must, makes GoogleTest skip the test body, so no test runs on a
  // half-made folder.
  void SetUp() override {
    ToolTest::SetUp();
    for (const char* name : {"holder1.key", "holder2.key", "holder3.key"}) {
      // `install -m 600` sets the mode of each copy to owner-only, whatever mode the file has in
      // the source tree.
      const Outcome copied = RunShell("install -m 600 " + TestData(name) + " .", dir_.path());
      ASSERT_EQ(copied.status, 0) << copied.err;
    }
    // spend.json: holders 1 and 3 chosen; one.json: signed by holder 1.
    Must({"spend", "new", "--fx", "secp256k1", "--tx", kTx, "--utxo", Vault(), "--signers",
          kA1 + "," + kA3, "--out", "spend.json"});
    // Both signatures start from the unsigned spend.json, not from each other's result. That
    // leaves holder 3 missing in one.json and holder 1 missing in three.json, which the combine
    // tests and the expected "missing" lines rely on.
    Must({"spend", "sign", "--key", "holder1.key", "spend.json", "--out", "one.json"});
    Must({"spend", "sign", "--key", "holder3.key", "spend.json", "--out", "three.json"});
  }

  // Runs a command that has to succeed for the rest to make sense. ASSERT_EQ returns from this
  // helper only: called from a test body, a failure is recorded as fatal but the lines after the
  // call still run.
  void Must(const std::vector<std::string>& args) {
    const Outcome outcome = RunTool(args, dir_.path());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
  }
};

// --out writes through what is not a regular file (a FIFO, a device),
// follows a link, and never replaces a key file, the --key file or a spend
// the new one would lose (the last only with --force).
TEST_F(SpendTest, OutKeepsWhatIsThere) {
  {
    SCOPED_TRACE("a FIFO with a reader");
    // The reader must be in the background, since opening a FIFO for writing blocks until someone
    // reads. The braces keep the `&` to `cat` alone; without them the whole chain before it would
    // go to the background. `timeout` ends a reader that never gets a writer, `wait` lets it
    // finish writing "got", and `test -p` shows that the FIFO was not replaced by a regular file.
    const Outcome fifo = RunShell(
        "mkfifo pipe && { timeout 20 cat pipe > got & } && tevfx spend combine one.json three.json "
        "--out pipe "
        "&& wait && test -p pipe",
        dir_.path());
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_NE(dir_.Read("got").find("\"format\": \"tevfx-spend/1\""), std::string::npos);
  }
  {
    SCOPED_TRACE("a symbolic link");
    // The target already holds holder 1's signature and the combined spend keeps it, so no --force
    // is needed. `test -L` fails if the command replaced the link itself instead of writing to
    // what it points at.
    const Outcome link = RunShell(
        "cp one.json target.json && ln -s target.json link.json && tevfx spend combine one.json "
        "three.json --out link.json && test -L link.json",
        dir_.path());
    EXPECT_EQ(link.status, 0) << link.err;
    EXPECT_EQ(dir_.Read("target.json"), dir_.Read("link.json"));
    // Comparing the target with the link alone would also pass if nothing had been written; this
    // shows that the content did change from the copy of one.json.
    EXPECT_NE(dir_.Read("target.json"), dir_.Read("one.json"));
  }
  {
    SCOPED_TRACE("a character device");
    // Made in the scratch folder where the kernel lets the test; otherwise a
    // link to the system's own, and the test says so.
    const Outcome made = RunShell("mknod full c 1 7", dir_.path());
    // Making a device node usually needs privileges, so a refusal here is an expected case and not
    // a failure of the test.
    if (made.status != 0) {
      std::cerr << "NOTE: mknod is not permitted here (" << made.err
                << "); --out is tested on /dev/full through a link\n";
      ASSERT_EQ(RunShell("ln -s /dev/full full", dir_.path()).status, 0);
    }
    // The `;` after the command lets the shell go on after the expected failure. The tool's own
    // status therefore arrives as text in `out`, while the status of the shell comes from the two
    // `test -c` checks. `test -c` follows links, so the same line serves both the node and the
    // link.
    const Outcome full = RunShell(
        "tevfx spend combine one.json three.json --out full; echo \"status $?\"; test -c full && "
        "test -c /dev/full",
        dir_.path());
    EXPECT_EQ(full.status, 0) << "the device was replaced: " << full.err;
    EXPECT_EQ(full.out, "status 1\n");
    // The open succeeds and the write fails, so this also shows that a failed write is reported,
    // with the path as it was given, and does not pass as success.
    EXPECT_EQ(full.err, "tevfx: full: No space left on device\n");
  }
  // Kept to show that the refused commands left the key file unchanged.
  const std::string key = dir_.Read("holder1.key");
  // Both rounds expect the same refusals, because --force lifts the rule about spend files but not
  // the ones about key files.
  for (const std::vector<std::string>& force : {std::vector<std::string>{}, {"--force"}}) {
    SCOPED_TRACE(force.empty() ? "without --force" : "with --force");
    std::vector<std::string> args = {"spend",      "sign",  "--key",      "holder1.key",
                                     "spend.json", "--out", "holder1.key"};
    // --force goes at the end so that the value of --out stays at index 6, which is overwritten
    // below to try the second key.
    args.insert(args.end(), force.begin(), force.end());
    const Outcome own_key = RunTool(args, dir_.path());
    EXPECT_EQ(own_key.status, 1);
    EXPECT_EQ(own_key.err,
              "tevfx: holder1.key: is a file this command reads, which it does not replace\n");
    EXPECT_EQ(dir_.Read("holder1.key"), key);
    // The command does not read holder2.key, so the refusal comes from what the file is and not
    // from its use in this call; hence the different message.
    args[6] = "holder2.key";
    const Outcome other_key = RunTool(args, dir_.path());
    EXPECT_EQ(other_key.status, 1);
    EXPECT_EQ(other_key.err, "tevfx: holder2.key: is a key file, which is never replaced\n");
  }
  {
    SCOPED_TRACE("the --key file under another name");
    // A hard link gives one file two names, so comparing paths would not reveal that --out is the
    // key being read. The copy keeps holder1.key itself out of the experiment.
    ASSERT_EQ(RunShell("cp holder1.key copy.key && ln copy.key same.key", dir_.path()).status, 0);
    const Outcome held =
        RunShell("tevfx spend sign --key copy.key spend.json --out same.key --force", dir_.path());
    EXPECT_EQ(held.status, 1);
    // The file is both a key file and the --key file, and the message is the one for a file being
    // read, so that rule is applied before the key file rule.
    EXPECT_EQ(held.err,
              "tevfx: same.key: is a file this command reads, which it does not replace\n");
  }
  {
    SCOPED_TRACE("a spend the new one would lose");
    const std::string signed_three = dir_.Read("three.json");
    // The same spend as the one in three.json, transaction and signers alike, but without
    // signatures. What would be lost here is holder 3's signature.
    const std::vector<std::string> again = {
        "spend",  "new",   "--fx",      "secp256k1",     "--tx",  kTx,
        "--utxo", Vault(), "--signers", kA1 + "," + kA3, "--out", "three.json"};
    const Outcome lose = RunTool(again, dir_.path());
    EXPECT_EQ(lose.status, 1);
    EXPECT_EQ(lose.err,
              "tevfx: three.json: holds a spend file that the new one would lose (another "
              "transaction, or signatures it lacks); --force replaces it\n");
    EXPECT_EQ(dir_.Read("three.json"), signed_three);
    // The opposite case: spend.json has no signatures to lose, so only the different transaction
    // can cause this refusal.
    const Outcome other_tx =
        RunTool({"spend", "new", "--fx", "secp256k1", "--tx", "0x6f74686572", "--utxo", Vault(),
                 "--signers", kA1 + "," + kA3, "--out", "spend.json"},
                dir_.path());
    EXPECT_EQ(other_tx.status, 1) << other_tx.err;
    std::vector<std::string> forced = again;
    forced.push_back("--force");
    const Outcome replaced = RunTool(forced, dir_.path());
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    // From here on three.json is unsigned. The equality also requires `spend new` to write the
    // same bytes for the same arguments.
    EXPECT_EQ(dir_.Read("three.json"), dir_.Read("spend.json"));
    // More signatures of the same spend replace it without --force.
    const Outcome more =
        RunTool({"spend", "combine", "one.json", "three.json", "--out", "spend.json"}, dir_.path());
    // After the forced replacement above only one.json still carries a signature, so the result
    // has holder 1's alone. That is one more than the unsigned spend.json had, and nothing is
    // lost, which is enough to allow the replacement.
    EXPECT_EQ(more.status, 0) << more.err;
  }
}

// Large spends finalise like small ones: the layout of the lines for people
// holds for every item number, and nothing is laid out under --json.
TEST_F(SpendTest, FinalizeOfThousandsOfItems) {
  // The spend is built through the library and not with `spend new`, which would need one --utxo
  // argument for every item.
  secp256k1::PrivateKey holder;
  // The key file ends in a newline, which is not part of the key text and is removed before
  // parsing.
  std::string key_text = dir_.Read("holder1.key");
  while (!key_text.empty() && key_text.back() == '\n') key_text.pop_back();
  // UnmarshalText returns an error value, so false means that the key was read.
  ASSERT_FALSE(holder.UnmarshalText(key_text));
  // One owner and threshold 1, so a single Sign call completes every item. Each Spending below
  // points at this object instead of holding a copy, so it must outlive them.
  const secp256k1fx::TransferOutput utxo{
      {.Locktime = 0, .Threshold = 1, .Addrs = {holder.Address()}}, 5};
  const std::vector<std::uint8_t> tx = {'b', 'i', 'g'};
  // The last items are number 1000 and number 9999, the two ends of the four-digit numbers.
  for (const std::size_t count : {std::size_t{1001}, std::size_t{10000}}) {
    SCOPED_TRACE(count);
    const std::vector<spendfile::Spending> spends(count, spendfile::Spending{.utxo = &utxo});
    const std::vector<ids::ShortID> signers = {holder.Address()};
    auto made = spendfile::Create(spendfile::Fx::kSecp256k1, tx, spends, signers);
    ASSERT_TRUE(made.has_value()) << made.error().Text();
    auto signed_file = spendfile::Sign(*made, holder);
    ASSERT_TRUE(signed_file.has_value()) << signed_file.error().Text();
    const std::string name = "big" + std::to_string(count) + ".json";
    dir_.Write(name, spendfile::Write(signed_file->file).value());
    // The text has exactly one space between the label and the brace, so this checks that the
    // longest item number still leaves a gap and does not run into the value.
    const std::string last = "item " + std::to_string(count - 1) + " credential JSON: {";
    const Outcome text = RunTool({"spend", "finalize", name}, dir_.path());
    ASSERT_EQ(text.status, 0) << text.err;
    // The leading newline ties the label to the start of a line, so a layout that indents it or
    // joins it to the line before fails.
    EXPECT_NE(text.out.find("\n" + last), std::string::npos);
    // The padding after the label of item 0 is the same for both counts, so the value column does
    // not move when there are more items.
    EXPECT_TRUE(text.out.starts_with("item 0 input:            0x")) << text.out.substr(0, 80);
    const Outcome json = RunTool({"spend", "finalize", "--json", name}, dir_.path());
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["items"].size(), count);
  }
}

// Each row gives a name, the arguments, the exit status, and the expected standard output and
// standard error. Order matters: the "combine" row writes both.json, which the "finalize" rows
// after it read, so they cannot be moved above it.
TEST_F(SpendTest, Commands) {
  // Shared by both rows that finalise one.json: with --json the error also appears as an object on
  // standard output, but the line on standard error stays the same.
  const std::string missing3 = "tevfx: spend is missing signatures: item 0: " + kA3 + "\n";
  // In the finalised input, 1388 is 5000 in hex, followed by the count 2 and the indices 0 and 2,
  // the places of the chosen signers among the owners. In the row with two outputs of 2^63 the
  // total is 2^64, which wraps to 0 in 64 bits; asking for --amount 0 would match a wrapped sum,
  // so the expected refusal shows that the overflow is noticed.
  Run({
      {"show one signature",
       {"spend", "show", "one.json"},
       0,
       Expect::Re("extension:    secp256k1\ntx size:      16 bytes\n(.|\n)*"
                  "  amount:     5000\n  owners:     2 of 3\n    " +
                  kA1 + "\n    " + kA2 + "\n    " + kA3 +
                  "\n  lock time:  none\n(.|\n)*"
                  "  signers:    " +
                  kA1 + ", " + kA3 + "\n  verified:   " + kA1 + "\n  missing:    " + kA3 +
                  "\nnext: combine, with the copies signed by " + kA3 + "\n"),
       kNothing},
      {"show for scripts",
       {"spend", "show", "--json", "one.json"},
       0,
       Expect::Re(R"(\{"description":\{.*"amount":5000,.*\},"status":\{.*"missing":\[")" + kA3 +
                  R"("\],.*"verified":\[")" + kA1 + R"("\].*"next":"combine".*\}\}\n)"),
       kNothing},
      {"finalize incomplete", {"spend", "finalize", "one.json"}, 1, kNothing, missing3},
      {"finalize incomplete, scripts",
       {"spend", "finalize", "--json", "one.json"},
       1,
       R"({"ok":false,"error":"spend is missing signatures: item 0: )" + kA3 + R"(","missing":[")" +
           kA3 + "\"]}\n",
       missing3},
      {"combine",
       {"spend", "combine", "one.json", "three.json", "--out", "both.json"},
       0,
       "copies:      2\nnext:        finalize\nwaiting for: []\nspend file:  both.json\n",
       kNothing},
      {"finalize",
       {"spend", "finalize", "both.json"},
       0,
       Expect::Re(
           "item 0 input: +0x0000000000000000000000001388000000020000000000000002\n"
           "(.|\n)*item 0 credential: +0x00000000000400000002(.|\n)*\nok: verified against the "
           "outputs written in the spend file \\(both.json\\), clock at [0-9]+ "
           "\\([-0-9T:]+Z\\); check those outputs against the ledger before relying on "
           "it\n"),
       kNothing},
      {"finalize with the clock at 0 (lock time 0)",
       {"spend", "finalize", "--time", "0", "both.json"},
       0,
       Expect::Re("(.|\n)*clock at 0 \\(1970-01-01T00:00:00Z\\)(.|\n)*"),
       kNothing},
      {"a key that is not chosen",
       {"spend", "sign", "--key", "holder2.key", "spend.json"},
       1,
       kNothing,
       "tevfx: key is a chosen signer of no item: " + kA2 + " owns item 0 (chosen: " + kA1 + ", " +
           kA3 + "), but was not chosen to sign\n"},
      {"an outsider's key",
       {"spend", "sign", "--key", "demo.key", "spend.json"},
       1,
       kNothing,
       "tevfx: key is a chosen signer of no item: " + std::string(kDemoAddress) +
           " owns none of the outputs\n"},
      {"signing to standard output, the description on standard error",
       {"spend", "sign", "--key", "holder3.key", "one.json"},
       0,
       Expect::Re("\\{\n  \"format\": \"tevfx-spend/1\",(.|\n)*\\}\n"),
       Expect::Re("extension:    secp256k1\n(.|\n)*  amount:     5000\n(.|\n)*")},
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
      {"the amount guard, where the transfers' total does not fit in 64 bits",
       {"spend", "new", "--fx", "secp256k1", "--tx", kTx, "--utxo", Vault(std::uint64_t{1} << 63),
        "--utxo", Vault(std::uint64_t{1} << 63), "--signers", kA1 + "," + kA2, "--amount", "0"},
       1,
       kNothing,
       "tevfx: --amount differs from what the outputs hold\ntevfx: 0 asked, the transfers "
       "spend more than 2^64 - 1 in total\n"},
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
      {"combine of one copy",
       {"spend", "combine", "one.json"},
       0,
       Expect::Re("\\{\n  \"format\": \"tevfx-spend/1\",(.|\n)*\\}\n"),
       kNothing},
      {"more signers than the threshold",
       {"spend", "new", "--fx", "secp256k1", "--tx", kTx, "--utxo", Vault(), "--signers",
        kA1 + "," + kA2 + "," + kA3},
       1,
       kNothing,
       "tevfx: item 0: more chosen signers own an output than its threshold: " + kA1 + ", " + kA2 +
           ", " + kA3 + " own the output, threshold 2\n"},
      {"a signer that owns nothing",
       {"spend", "new", "--fx", "secp256k1", "--tx", kTx, "--utxo", Vault(), "--signers",
        kA1 + "," + kA3 + "," + std::string(kDemoAddress)},
       1,
       kNothing,
       "tevfx: a chosen signer owns none of the outputs: " + std::string(kDemoAddress) + "\n"},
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
  // The outputs and signers equal those of one.json and only the transaction differs, so the error
  // checked next can have no other cause.
  ASSERT_EQ(other.status, 0) << other.err;
  // A second table, because its row needs other.json to exist already.
  Run({{"combining another spend",
        {"spend", "combine", "one.json", "other.json", "--out", "x.json"},
        1,
        kNothing,
        "tevfx: spend files are not of the same spend: the transaction bytes differ\n"}});
}

// What a holder sees: a changed amount, owner, threshold or lock time, even
// changed consistently where no check can see it, changes what `spend show`
// prints; an invalid signature is shown as invalid, never as missing.
TEST_F(SpendTest, ShowMakesChangesVisible) {
  const nlohmann::json doc = nlohmann::json::parse(dir_.Read("one.json"));
  const Outcome text = RunTool({"spend", "show", "one.json"}, dir_.path());
  const Outcome json = RunTool({"spend", "show", "--json", "one.json"}, dir_.path());
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(json.status, 0) << json.err;
  // `status` is what `spend show` must return: 0 where the file still agrees with itself, so that
  // only the printed text gives the change away, and 1 where a check finds it. `edit` is a plain
  // function pointer, so the lambdas cannot capture anything.
  struct Change {
    const char* name;
    void (*edit)(nlohmann::json&);
    int status;
  };
  const std::vector<Change> changes = {
      {"the amount, in output and input",
       [](nlohmann::json& d) {
         // Both amounts change together, because the file is refused when they differ, as the next
         // row shows. The copy is signed and `show` still succeeds, so the holder has only the
         // printed amount to go by.
         d["items"][0]["utxo"]["value"]["amount"] = 9000;
         d["items"][0]["input"]["value"]["amount"] = 9000;
       },
       0},
      {"the amount of the output alone",
       [](nlohmann::json& d) { d["items"][0]["utxo"]["value"]["amount"] = 9000; }, 1},
      {"an owner",
       [](nlohmann::json& d) {
         // Still sorted: a change no check of the file can see.
         d["items"][0]["utxo"]["value"]["addresses"][1] = std::string(kDemoAddress);
       },
       0},
      {"the lock time", [](nlohmann::json& d) { d["items"][0]["utxo"]["value"]["locktime"] = 1; },
       0},
      {"the signature",
       [](nlohmann::json& d) {
         // The signatures are an object keyed by signer address. Only the value is changed, so the
         // signature stays filed under the same signer.
         for (auto& [signer, sig] : d["items"][0]["signatures"].items()) {
           std::string s = sig;
           // Index 10 lies past the "0x", among the hex digits. An 'a' becomes 'b' and any other
           // digit becomes 'a', so the digit changes whatever the signature is and the text stays
           // valid hex.
           s[10] = s[10] == 'a' ? 'b' : 'a';
           sig = s;
         }
       },
       1},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    // Each row edits a fresh copy, so changes do not add up from one row to the next.
    nlohmann::json changed = doc;
    c.edit(changed);
    dir_.Write("changed.json", changed.dump(2));
    const Outcome t = RunTool({"spend", "show", "changed.json"}, dir_.path());
    const Outcome j = RunTool({"spend", "show", "--json", "changed.json"}, dir_.path());
    EXPECT_EQ(t.status, c.status) << t.err;
    EXPECT_EQ(j.status, c.status) << j.err;
    EXPECT_NE(t.out, text.out);
    EXPECT_NE(j.out, json.out);
    // Exit status 1 alone could also come from a command that failed early; the advice to refuse
    // shows that the file was read and judged.
    if (c.status == 1) {
      EXPECT_NE(t.out.find("next: refuse"), std::string::npos) << t.out;
    }
  }
  // A signature that does not recover is listed as invalid, not as missing.
  nlohmann::json forged = doc;
  for (auto& [signer, sig] : forged["items"][0]["signatures"].items()) {
    // This is 130 hex digits, so 65 bytes: 64 of 0x11 and a last 0x00. The length is that of a
    // recoverable secp256k1 signature, so the length is not what makes it invalid.
    sig = "0x" + std::string(128, '1') + "00";
  }
  dir_.Write("forged.json", forged.dump(2));
  const Outcome f = RunTool({"spend", "show", "--json", "forged.json"}, dir_.path());
  EXPECT_EQ(f.status, 1);
  // `auto` copies the member before the parsed document, a temporary, is destroyed at the end of
  // the statement; a reference would dangle.
  const auto status = nlohmann::json::parse(f.out)["status"];
  EXPECT_EQ(status["next"], "refuse");
  // Holder 1 must appear here and not under "missing", which lists holder 3 alone, the one chosen
  // signer with no signature in the file.
  EXPECT_EQ(status["items"][0]["invalid"], nlohmann::json::array({kA1}));
  EXPECT_EQ(status["items"][0]["missing"], nlohmann::json::array({kA3}));
}

// The bare bech32 form `key show` prints is an address wherever one is read.
TEST_F(SpendTest, EveryPrintedAddressFormIsRead) {
  const Outcome shown = RunTool({"key", "show", "--json", "holder1.key"}, dir_.path());
  ASSERT_EQ(shown.status, 0) << shown.err;
  const auto forms = nlohmann::json::parse(shown.out);
  std::vector<std::string> texts;
  for (const auto& [key, value] : forms.items()) {
    // Picks the address forms by their look, bare or after a chain prefix, and not by member name,
    // so a form added to the output later is tested too. is_string must come first, since
    // converting another JSON type to a string throws.
    if (value.is_string() && (std::string(value).starts_with("tev1") ||
                              std::string(value).find("-tev1") != std::string::npos)) {
      texts.push_back(value);
    }
  }
  // Without this an output with no matching form would skip the loop below and the test would pass
  // without checking anything.
  ASSERT_FALSE(texts.empty()) << shown.out;
  for (const std::string& form : texts) {
    SCOPED_TRACE(form);
    // The form under test stands in for holder 1's address, while holder 3 keeps the usual form,
    // so the signers are those of spend.json.
    std::string signers = form;
    signers += "," + kA3;
    const Outcome made = RunTool(
        {"spend", "new", "--fx", "secp256k1", "--tx", kTx, "--utxo", Vault(), "--signers", signers},
        dir_.path());
    EXPECT_EQ(made.status, 0) << made.err;
    // Without --out the spend file goes to standard output. Matching spend.json byte for byte
    // shows that the form typed by the user leaves no trace in the file.
    EXPECT_EQ(made.out, dir_.Read("spend.json"));
  }
}

// On a terminal the holder sees the description and confirms; "n" signs
// nothing, "y" signs, and --yes asks nothing.
TEST_F(SpendTest, SignConfirmsOnATerminal) {
  const auto exists = [&](const std::string& name) {
    return RunShell("test -e " + name, dir_.path()).status == 0;
  };
  // The last argument pairs the prompt to wait for with the answer to type. The checks below look
  // for the description and the refusal in `out` alone.
  const Outcome declined =
      RunOnTerminal({"spend", "sign", "--key", "holder3.key", "one.json", "--out", "declined.json"},
                    dir_.path(), {{"sign this spend? [y/N] ", "n"}});
  EXPECT_EQ(declined.status, 1);
  EXPECT_NE(declined.out.find("amount:     5000"), std::string::npos) << declined.out;
  EXPECT_NE(declined.out.find("not confirmed"), std::string::npos) << declined.out;
  // Declining must leave no file at all, not even an empty one.
  EXPECT_FALSE(exists("declined.json"));
  const Outcome accepted =
      RunOnTerminal({"spend", "sign", "--key", "holder3.key", "one.json", "--out", "accepted.json"},
                    dir_.path(), {{"sign this spend? [y/N] ", "y"}});
  EXPECT_EQ(accepted.status, 0) << accepted.out;
  EXPECT_TRUE(exists("accepted.json"));
  // No prompts are listed, since with --yes none is expected.
  const Outcome yes = RunOnTerminal(
      {"spend", "sign", "--yes", "--key", "holder3.key", "one.json", "--out", "yes.json"},
      dir_.path(), {});
  EXPECT_EQ(yes.status, 0) << yes.out;
  // The two files come from separate runs of the signer, so this equality also requires that
  // signing the same spend with the same key gives the same bytes.
  EXPECT_EQ(dir_.Read("yes.json"), dir_.Read("accepted.json"));
  // Signing again adds nothing, and says so.
  const Outcome again = RunTool(
      {"spend", "sign", "--key", "holder1.key", "one.json", "--out", "again.json"}, dir_.path());
  // A key that has already signed is not an error: the command succeeds, so a script may repeat
  // the step.
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(std::regex_search(again.out, std::regex("signatures added: +0\n"))) << again.out;
  EXPECT_NE(again.out.find("already"), std::string::npos) << again.out;
}

// Standard input serves one argument only, and every --operation needs its
// mint output: each a usage error (status 2) before anything is read.
TEST_F(SpendTest, UsageErrorsBeforeReading) {
  // `err` needs to be only a part of standard error, so the rest of the usage message may change.
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string tx_and_utxo = "only one argument can come from standard input";
  const std::string signers = kA1 + "," + kA3;
  for (const Row& row : {
           // In the second row the --operation value is well formed but the only --utxo is a
           // transfer output, which makes one operation against no mint outputs.
           Row{{"spend", "new", "--fx", "secp256k1", "--tx", "-", "--utxo", "-", "--signers", kA1},
               tx_and_utxo},
           Row{{"spend", "new", "--fx", "secp256k1", "--tx", kTx, "--utxo", Vault(), "--signers",
                signers, "--operation", Vault()},
               "more --operation records than mint outputs among the --utxo records"},
           Row{{"spend", "sign", "--key", "-", "-"},
               "the key and the spend file cannot both come from standard input"},
           Row{{"spend", "combine", "-", "-", "--out", "both.json"},
               "only one spend file can come from standard input"},
       }) {
    SCOPED_TRACE(row.args[1] + " " + row.args.back());
    // What standard input holds would be read by a command that went on.
    const Outcome got = RunTool(row.args, dir_.path(), dir_.Read("one.json"));
    // Status 2 marks a command line that cannot be carried out, in contrast to status 1 for input
    // that was read and refused.
    EXPECT_EQ(got.status, 2) << got.err;
    EXPECT_NE(got.err.find(row.err), std::string::npos) << got.err;
    EXPECT_EQ(got.out, "");
  }
  // The "combine" row above names this file in --out, so its absence shows that the command
  // stopped before writing.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/both.json"));
  // A "--json" after "--" is an argument, not the option: failures stay
  // on standard error only.
  const Outcome positional = RunTool({"address", "--", "--json"}, dir_.path());
  // The exact status is left open; what matters is that "--json" was taken as an address and
  // failed as one, with no error object on standard output.
  EXPECT_NE(positional.status, 0);
  EXPECT_EQ(positional.out, "");
  EXPECT_NE(positional.err, "");
}

// A spend that is complete but still time-locked: show says to wait until
// when, and finalize names the lock time and the clock with their dates.
TEST_F(SpendTest, TimeLockedSpend) {
  // A single owner with threshold 1, so one signature completes the spend and the lock time is the
  // only thing left that can hold it back.
  const std::string locked = R"({"type":"secp256k1fx.TransferOutput","value":{"addresses":[")" +
                             kA1 + R"("],"amount":5,"locktime":2000000000,"threshold":1}})";
  Must({"spend", "new", "--fx", "secp256k1", "--tx", kTx, "--utxo", locked, "--signers", kA1,
        "--out", "locked.json"});
  // The spend file is read and written under one name without --force. This is allowed because the
  // result has the same transaction and loses no signature; the rule against replacing a file
  // being read is met only for the key in these tests.
  Must({"spend", "sign", "--key", "holder1.key", "locked.json", "--out", "locked.json"});
  // The two clock values one second apart fix the boundary: at 1999999999 the spend must wait, at
  // 2000000000 it can be finalised, so the lock time itself already counts as unlocked. Waiting is
  // not a failure for `show`, which returns 0, while `finalize` returns 1.
  Run({{"show before the lock time",
        {"spend", "show", "--time", "1999999999", "locked.json"},
        0,
        Expect::Re("(.|\n)*  lock time:  2000000000 \\(2033-05-18T03:33:20Z\\)\n(.|\n)*"
                   "next: wait, until 2000000000 \\(2033-05-18T03:33:20Z\\)\n"),
        kNothing},
       {"show at the lock time",
        {"spend", "show", "--time", "2000000000", "locked.json"},
        0,
        Expect::Re("(.|\n)*next: finalize\n"),
        kNothing},
       {"finalize before the lock time",
        {"spend", "finalize", "--time", "1999999999", "locked.json"},
        1,
        kNothing,
        "tevfx: item 0: output is time locked\ntevfx: lock time 2000000000 "
        "(2033-05-18T03:33:20Z), clock 1999999999 (2033-05-18T03:33:19Z)\n"}});
}

// `output` takes the owners in any order and form and sorts them by their
// bytes: the output is the one written by hand in ascending order, and a
// spend can be made of it. What cannot be spent is refused, naming why.
TEST_F(SpendTest, OutputBuilder) {
  // Gives two more spellings of holder 2's address, the bare bech32 one and the one with the chain
  // prefix, to mix with the usual form below.
  const Outcome bech32 =
      RunTool({"key", "show", "--json", "--chain", "X", "holder2.key"}, dir_.path());
  ASSERT_EQ(bech32.status, 0) << bech32.err;
  const auto forms = nlohmann::json::parse(bech32.out);
  // The reference: the same owners, threshold and amount, already in ascending order, encoded
  // directly from JSON.
  const Outcome sorted = RunTool({"encode", "--fx", "secp256k1", Vault()}, dir_.path());
  const std::string signers = kA1 + "," + kA3;
  ASSERT_EQ(sorted.status, 0) << sorted.err;
  // The first list is in reverse order, the second names holder 2 twice in different forms, and
  // the third names it once by its chain form, out of place.
  for (const std::vector<std::string>& owners :
       std::vector<std::vector<std::string>>{{kA3, kA2, kA1},
                                             {kA2, forms["bech32Address"], kA3, kA1},
                                             {forms["chainAddress"], kA1, kA3}}) {
    SCOPED_TRACE(owners[0]);
    std::vector<std::string> args = {"output", "--threshold", "2", "--amount", "5000"};
    args.insert(args.end(), owners.begin(), owners.end());
    const Outcome built = RunTool(args, dir_.path());
    // The length of the list is what marks the duplicate case, so another list of four owners
    // would be taken for one as well.
    if (owners.size() == 4) {  // holder 2 twice, in two forms
      EXPECT_EQ(built.status, 1);
      // The two spellings differ as text, so the duplicate can only be found after decoding; the
      // message names the address in its usual form.
      EXPECT_EQ(built.err, "tevfx: an owner address is given twice: " + kA2 + "\n");
      continue;
    }
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out, sorted.out);
    std::string utxo = built.out;
    // Drops the newline that ends the printed hex, so that the value can be passed as an argument.
    utxo.pop_back();
    Must({"spend", "new", "--fx", "secp256k1", "--tx", kTx, "--utxo", utxo, "--signers", signers,
          "--out", "built.json"});
    // The hex form of the output gives the same spend file as the JSON record used in SetUp.
    EXPECT_EQ(dir_.Read("built.json"), dir_.Read("spend.json"));
  }
  // Input that is complete but cannot be spent returns 1, while a missing --amount is a usage
  // error and returns 2. The property output needs no amount; its hex ends in the 20 bytes of its
  // one owner.
  Run({{"a threshold above the owners",
        {"output", "--threshold", "3", "--amount", "5", kA1, kA2},
        1,
        kNothing,
        "tevfx: threshold does not fit the owners: threshold 3 with 2 owners\n"},
       {"a zero amount",
        {"output", "--threshold", "1", "--amount", "0", kA1},
        1,
        kNothing,
        "tevfx: secp256k1fx.TransferOutput is not spendable: the amount must not be zero: "
        "output has no value\n"},
       {"no amount for a transfer",
        {"output", "--threshold", "1", kA1},
        2,
        kNothing,
        Expect::Re("tevfx: a TransferOutput needs --amount\n" + kUsageHint)},
       {"a property output",
        {"output", "--fx", "property", "--threshold", "1", kA1},
        0,
        "0x00000000000100000000000000000000000100000001155c7e6a83e2dcb2448b441678714fcde491f49f\n",
        kNothing},
       {"encode refuses unsorted owners, naming the rule",
        {"encode", "--fx", "secp256k1",
         R"({"type":"secp256k1fx.TransferOutput","value":{"addresses":[")" + kA3 + R"(",")" + kA1 +
             R"("],"amount":5,"locktime":0,"threshold":1}})"},
        1,
        kNothing,
        "tevfx: secp256k1fx.TransferOutput is not spendable: owners must be sorted by their "
        "bytes and unique: addresses not sorted and unique\ntevfx: --unchecked writes it "
        "anyway\n"},
       {"encode --unchecked writes them",
        {"encode", "--unchecked", "--fx", "secp256k1",
         R"({"type":"secp256k1fx.TransferOutput","value":{"addresses":[")" + kA3 + R"(",")" + kA1 +
             R"("],"amount":5,"locktime":0,"threshold":1}})"},
        0,
        Expect::Re("0x[0-9a-f]+\n"),
        kNothing}});
}

// A signed copy changed in one field is refused by every command that reads
// it, with that field's error.
TEST_F(SpendTest, TamperedFilesAreRefused) {
  const nlohmann::json signed_doc = nlohmann::json::parse(dir_.Read("one.json"));
  // `error` is looked for inside standard error and is specific to the changed field, so a file
  // refused for some other reason does not pass.
  struct Tamper {
    const char* name;
    void (*edit)(nlohmann::json&);
    std::string error;
  };
  // Each edit leaves the data that it must agree with untouched. The amount becomes 50000 while
  // the input still says 5000, and the indices go from 0, 2 to 0, 1, which names holder 2 where
  // the file lists holder 3 as a signer.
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
         for (auto& [signer, sig] : d["items"][0]["signatures"].items()) {
           std::string text = sig;
           // Changes one hex digit for certain and keeps the text well formed, so the failure
           // comes from checking the signature and not from parsing it.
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
    nlohmann::json doc = signed_doc;
    t.edit(doc);
    dir_.Write("tampered.json", doc.dump(2));
    // In the `combine` row the intact three.json comes first, so the command has to blame the
    // right file of the two.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"spend", "sign", "--key", "holder3.key", "tampered.json"},
             {"spend", "combine", "three.json", "tampered.json", "--out", "x.json"},
             {"spend", "finalize", "tampered.json"},
             {"spend", "finalize", "--json", "tampered.json"}}) {
      SCOPED_TRACE(args[1]);
      const Outcome outcome = RunTool(args, dir_.path());
      EXPECT_EQ(outcome.status, 1);
      // The message must begin with the name of the file at fault, which matters most where
      // several files are given.
      EXPECT_NE(outcome.err.find("tevfx: tampered.json: "), std::string::npos) << outcome.err;
      EXPECT_NE(outcome.err.find(t.error), std::string::npos) << outcome.err;
      // Only `finalize --json` has "--json" at index 2, so the object on standard output is
      // checked for that command alone. Every row has at least three arguments, which keeps the
      // index in range.
      if (args.back() == "tampered.json" && args[2] == "--json") {
        const auto json = nlohmann::json::parse(outcome.out, nullptr, false);
        // The default is true, so an object without an "ok" member fails the check too. Output
        // that is not JSON parses to a discarded value, on which value() throws, and that fails
        // the test as well.
        EXPECT_EQ(json.value("ok", true), false) << outcome.out;
      }
    }
  }
}

}  // namespace
}  // namespace tev::tevfx::testing
