// tevfx verify-batch, through its command line: the result of every line in
// input order for files that mix good, refused and malformed lines, with and
// without --fail-fast and over several chunks; the line forms; the progress
// line under a terminal only.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/vms/secp256k1fx/any_json.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"
#include "tools/tevfx/run_tool.h"
#include "tools/tevfx/test_records.h"

namespace tev::tevfx::testing {
namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
  auto text = formatting::Encode(formatting::HexNC, bytes);
  return text ? *text : std::string();
}

// Spends of one 1-of-1 output, as the lines of a file.
class Spends {
 public:
  Spends() {
    auto k = secp256k1::NewPrivateKey();
    key_ = *std::move(k);
    secp256k1fx::TransferOutput out;
    out.Amt = 5;
    out.Threshold = 1;
    out.Addrs = {key_.Address()};
    utxo_ = writer_.AnyHex(&out);
    utxo_json_ = secp256k1fx::MarshalAnyJSON(&out).value();
    secp256k1fx::TransferInput in;
    in.Amt = 5;
    in.SigIndices = {0};
    input_ = writer_.AnyHex(&in);
    input_json_ = secp256k1fx::MarshalAnyJSON(&in).value();
  }

  // The bytes "pay <n>", signed over `signed_n`'s bytes.
  struct Parts {
    std::string tx, input, credential, utxo;
    // The records' envelopes, the readable twins of `input`, `credential`
    // and `utxo`.
    std::string input_json = {}, credential_json = {}, utxo_json = {};
  };
  Parts Make(int n, int signed_n) const {
    const std::string text = fmt::format("pay {}", n);
    const std::string signed_text = fmt::format("pay {}", signed_n);
    const std::vector<std::uint8_t> signed_bytes(signed_text.begin(), signed_text.end());
    const auto hash = hashing::ComputeHash256Array(signed_bytes);
    secp256k1fx::Credential cred;
    cred.Sigs = {*key_.SignHash(hash)};
    return {Hex(std::vector<std::uint8_t>(text.begin(), text.end())),
            input_,
            writer_.AnyHex(&cred),
            utxo_,
            input_json_,
            secp256k1fx::MarshalAnyJSON(&cred).value(),
            utxo_json_};
  }

  std::string Line(int n) const { return Plain(Make(n, n)); }
  std::string Refused(int n) const { return Plain(Make(n, n + 1)); }
  static std::string Plain(const Parts& p) {
    return fmt::format(
        R"({{"fx":"secp256k1","tx":"{}","input":"{}","credential":"{}","utxo":"{}"}})", p.tx,
        p.input, p.credential, p.utxo);
  }
  // The line `spend finalize --json` prints for the spend; `utxo_json`
  // replaces the output's readable twin.
  std::string Finalized(int n, std::string_view tx_hash = {},
                        std::string_view utxo_json = {}) const {
    const Parts p = Make(n, n);
    auto tx = formatting::Decode(formatting::HexNC, p.tx);
    const std::string hash =
        tx_hash.empty() ? Hex(hashing::ComputeHash256(*tx)) : std::string(tx_hash);
    const auto part = [](const std::string& hex, std::string_view json) {
      return fmt::format(R"({{"hex":"{}","json":{}}})", hex, json);
    };
    return fmt::format(
        R"({{"items":[{{"credential":{},"input":{},"utxo":{}}}],"fx":"secp256k1","ok":true,"tx":"{}","txHash":"{}"}})",
        part(p.credential, p.credential_json), part(p.input, p.input_json),
        part(p.utxo, utxo_json.empty() ? std::string_view(p.utxo_json) : utxo_json), p.tx, hash);
  }

 private:
  RecordWriter writer_{RecordWriter::Fx::kSecp256k1};
  secp256k1::PrivateKey key_;
  std::string utxo_;
  std::string input_;
  std::string utxo_json_;
  std::string input_json_;
};

// One expected result: ok, or an error containing `error`; `malformed` for
// the summary.
struct Want {
  std::string line;
  bool ok;
  std::string error;
  bool malformed = false;
};

class VerifyBatchTest : public ::testing::Test {
 protected:
  // Runs verify-batch over `lines` and checks every result line against
  // `wants` (the first `count` of them) and the summary.
  void Check(const std::vector<Want>& wants, const std::vector<std::string>& extra_args,
             std::size_t count) {
    std::string file;
    for (const Want& w : wants) file += w.line + "\n";
    dir_.Write("spends.jsonl", file);
    std::vector<std::string> args = {"verify-batch", "spends.jsonl"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    const Outcome got = RunTool(args, dir_.path());
    std::size_t ok = 0;
    std::size_t refused = 0;
    std::size_t malformed = 0;
    std::vector<std::string> out_lines;
    for (std::size_t at = 0, nl; (nl = got.out.find('\n', at)) != std::string::npos; at = nl + 1) {
      out_lines.push_back(got.out.substr(at, nl - at));
    }
    ASSERT_EQ(out_lines.size(), count) << got.out << got.err;
    for (std::size_t i = 0; i < count; ++i) {
      const Want& w = wants[i];
      SCOPED_TRACE(fmt::format("line {}", i + 1));
      if (w.ok) {
        EXPECT_EQ(out_lines[i], fmt::format("{{\"line\":{},\"ok\":true}}", i + 1));
        ++ok;
      } else {
        EXPECT_TRUE(
            out_lines[i].starts_with(fmt::format("{{\"line\":{},\"ok\":false,\"error\":\"", i + 1)))
            << out_lines[i];
        EXPECT_NE(out_lines[i].find(w.error), std::string::npos) << out_lines[i];
        ++(w.malformed ? malformed : refused);
      }
    }
    EXPECT_EQ(got.status, ok == count && count == wants.size() ? 0 : 1) << got.err;
    EXPECT_NE(got.err.find(fmt::format("verify-batch: {} line{}, {} ok, {} refused, {} malformed",
                                       count, count == 1 ? "" : "s", ok, refused, malformed)),
              std::string::npos)
        << got.err;
    EXPECT_EQ(got.err.find('\r'), std::string::npos) << "a progress line without a terminal";
  }

  TempDir dir_;
  Spends spends_;
};

TEST_F(VerifyBatchTest, MixedLinesInInputOrder) {
  const std::string big(5u << 20, 'x');
  const std::vector<Want> wants = {
      {spends_.Line(1), true, ""},
      {spends_.Refused(2), false, "wrong signature"},
      {"not json", false, "malformed JSON", true},
      {spends_.Line(4), true, ""},
      {"", false, "malformed JSON", true},
      {"[1,2]", false, "not a JSON object", true},
      {R"({"fx":"secp256k1"})", false, "missing key \\\"tx\\\"", true},
      {spends_.Line(8).replace(1, 0, R"("extra":1,)"), false, "unknown key \\\"extra\\\"", true},
      {spends_.Line(9).replace(1, 0, R"("fx":"secp256k1",)"), false, "given twice", true},
      {R"({"fx":"other","tx":"","input":"","credential":"","utxo":""})", false,
       "\\\"fx\\\" is neither", true},
      {Spends::Plain({"0x7", "0x", "0x", "0x"}), false, "\\\"tx\\\"", true},
      {Spends::Plain({"0x00", "0x00", "0x00", "0x00"}), false, "\\\"input\\\"", true},
      {big, false, "longer than", true},
      {spends_.Finalized(14), true, ""},
      {spends_.Finalized(15, "0x" + std::string(64, '0')), false, "txHash", true},
      {spends_.Line(16), true, ""},
      {spends_.Finalized(17, {}, "{}"), false, "items[0].utxo.json", true},
      {spends_.Finalized(
           18, {},
           spends_.Make(18, 18).utxo_json.replace(
               spends_.Make(18, 18).utxo_json.find("\"amount\":5"), 10, "\"amount\":9000")),
       false,
       "items[0].utxo.json: the JSON form does not describe the record its bytes hold: "
       ".value.amount: 5 in the bytes, 9000 in the JSON",
       true},
  };
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    Check(wants, {"--threads", threads}, wants.size());
  }
}

// --fail-fast: the results up to the first failing line in input order, the
// failing one included, whatever the thread count.
TEST_F(VerifyBatchTest, FailFastStopsAtTheFirstFailingLine) {
  const std::vector<Want> refused_first = {
      {spends_.Line(1), true, ""},
      {spends_.Line(2), true, ""},
      {spends_.Refused(3), false, "wrong signature"},
      {"not json", false, "malformed", true},
      {spends_.Line(5), true, ""},
  };
  const std::vector<Want> malformed_first = {
      {spends_.Line(1), true, ""},
      {"{}", false, "missing key", true},
      {spends_.Refused(3), false, "wrong signature"},
  };
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    Check(refused_first, {"--fail-fast", "--threads", threads}, 3);
    Check(malformed_first, {"--fail-fast", "--threads", threads}, 2);
  }
}

// More lines than one chunk holds: results stay in input order across
// chunks, and --fail-fast stops in a later chunk.
TEST_F(VerifyBatchTest, ManyChunks) {
  const std::string good = spends_.Line(1);
  std::vector<Want> wants(4200, {good, true, ""});
  wants[1023] = {spends_.Refused(2), false, "wrong signature"};  // the last of the first chunk
  wants[4095] = {spends_.Refused(2), false, "wrong signature"};
  wants[4096] = {"x", false, "malformed", true};
  wants[4199] = {"y", false, "malformed", true};
  Check(wants, {}, wants.size());

  // --fail-fast stopping in the last chunk, in the first while later ones
  // are already read, and at a chunk's last line (chunks are 1024 lines).
  for (const std::size_t at : {4150, 3, 1023, 2048}) {
    SCOPED_TRACE(at);
    std::vector<Want> later(4200, {good, true, ""});
    later[at] = {"z", false, "malformed", true};
    later[at + 1] = {spends_.Refused(3), false, "wrong signature"};
    Check(later, {"--fail-fast"}, at + 1);
  }
}

TEST_F(VerifyBatchTest, InputsAndCommandLine) {
  dir_.Write("empty.jsonl", "");
  Outcome got = RunTool({"verify-batch", "empty.jsonl"}, dir_.path());
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "");

  got = RunTool({"verify-batch", "-"}, dir_.path(), spends_.Line(1));  // no final line feed
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "{\"line\":1,\"ok\":true}\n");

  // A blank line that ends the file is not a line; one inside it is.
  got = RunTool({"verify-batch", "-"}, dir_.path(), spends_.Line(1) + "\n\n");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "{\"line\":1,\"ok\":true}\n");
  EXPECT_NE(got.err.find("verify-batch: 1 line, 1 ok, 0 refused, 0 malformed"), std::string::npos)
      << got.err;
  got = RunTool({"verify-batch", "-"}, dir_.path(), "\n" + spends_.Line(2) + "\n");
  EXPECT_EQ(got.status, 1) << got.err;

  // The summary as JSON, numbers as numbers.
  got = RunTool({"verify-batch", "-", "--json"}, dir_.path(),
                spends_.Line(1) + "\n" + spends_.Refused(2) + "\nx\n");
  EXPECT_EQ(got.status, 1) << got.err;
  const auto summary = nlohmann::json::parse(got.err, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << got.err;
  EXPECT_EQ(summary["lines"], 3);
  EXPECT_EQ(summary["ok"], 1);
  EXPECT_EQ(summary["refused"], 1);
  EXPECT_EQ(summary["malformed"], 1);
  EXPECT_TRUE(summary["seconds"].is_number()) << got.err;

  got = RunTool({"verify-batch", "missing.jsonl"}, dir_.path());
  EXPECT_EQ(got.status, 1);
  EXPECT_NE(got.err.find("missing.jsonl"), std::string::npos) << got.err;

  got = RunTool({"verify-batch", "empty.jsonl", "--threads", "257"}, dir_.path());
  EXPECT_EQ(got.status, 2) << got.err;
  got = RunTool({"verify-batch"}, dir_.path());
  EXPECT_EQ(got.status, 2) << got.err;

  // --time sets the host clock (the output has no lock time).
  got = RunTool({"verify-batch", "-", "--time", "1970-01-01T00:00:00Z"}, dir_.path(),
                spends_.Line(1));
  EXPECT_EQ(got.status, 0) << got.err;
}

// A failed write to standard output ends the run there, with status 1:
// the results go nowhere, so verifying the rest would be wasted.
TEST_F(VerifyBatchTest, StopsAtTheFirstFailedWrite) {
  std::string file;
  file.reserve(std::size_t{3} << 20);
  for (int i = 0; i < 1000000; ++i) file += "{}\n";
  dir_.Write("million.jsonl", file);
  for (const std::string& into :
       {std::string("| head -c 10 >/dev/null"), std::string(">/dev/full")}) {
    SCOPED_TRACE(into);
    // SIGPIPE ignored, as a supervisor may leave it: the write fails with
    // EPIPE instead of ending the process.
    const Outcome got =
        RunShell("trap '' PIPE; (tevfx verify-batch million.jsonl; echo \"status $?\" >&2) " + into,
                 dir_.path());
    EXPECT_NE(got.err.find("status 1"), std::string::npos) << got.err;
    EXPECT_NE(got.err.find("tevfx: standard output: "), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find("1000000 lines"), std::string::npos) << "went on: " << got.err;
    const std::size_t after = got.err.find("(after ");
    ASSERT_NE(after, std::string::npos) << got.err;
    EXPECT_LT(std::stoul(got.err.substr(after + 7)), 100000u) << got.err;
  }
}

TEST_F(VerifyBatchTest, LinesThatAreNotSpends) {
  const std::string finalized = spends_.Finalized(1);
  ASSERT_NE(finalized.find("\"ok\":true"), std::string::npos);
  std::string not_ok = finalized;
  not_ok.replace(not_ok.find("\"ok\":true"), 9, "\"ok\":false");
  std::string no_items = finalized;
  no_items.replace(no_items.find("\"items\":["),
                   no_items.find("],\"fx\"") + 1 - no_items.find("\"items\":["), "\"items\":[]");
  ASSERT_NE(no_items.find("\"items\":[],"), std::string::npos) << no_items;
  Check({{finalized, true, ""},
         {not_ok, false, "", true},
         {no_items, false, "", true},
         {spends_.Line(2) + " x", false, "", true},
         {spends_.Line(3) + "}", false, "", true}},
        {}, 5);

  // A line of exactly the bound is read (and judged); one byte more is not.
  const std::size_t bound = std::size_t{4} << 20;
  const std::string at_bound = spends_.Line(4) + std::string(bound - spends_.Line(4).size(), ' ');
  ASSERT_EQ(at_bound.size(), bound);
  Check({{at_bound, true, ""}, {at_bound + " ", false, "longer than 4194304 bytes", true}}, {}, 2);

  // A read that fails (a directory) is a failure, not an empty batch.
  ASSERT_EQ(RunShell("mkdir folder", dir_.path()).status, 0);
  const Outcome dir = RunTool({"verify-batch", "folder"}, dir_.path());
  EXPECT_EQ(dir.status, 1) << dir.err;
  EXPECT_NE(dir.err.find("Is a directory"), std::string::npos) << dir.err;
}

// Under a terminal the progress line is drawn on standard error (and cleared
// before the summary); otherwise it is not (every Check above).
TEST_F(VerifyBatchTest, ProgressLineOnlyOnATerminal) {
  dir_.Write("spends.jsonl", spends_.Line(1) + "\n" + spends_.Line(2) + "\n");
  const Outcome got = RunShell(
      "script -qec 'tevfx verify-batch spends.jsonl >out.jsonl' /dev/null </dev/null", dir_.path());
  ASSERT_EQ(got.status, 0) << got.out << got.err;
  EXPECT_NE(got.out.find("\r\x1b[K2 lines, "), std::string::npos) << got.out;
  EXPECT_NE(got.out.find(" spends/s, 0:00 left"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("verify-batch: 2 lines, 2 ok"), std::string::npos) << got.out;
  EXPECT_EQ(dir_.Read("out.jsonl"), "{\"line\":1,\"ok\":true}\n{\"line\":2,\"ok\":true}\n");
}

}  // namespace
}  // namespace tev::tevfx::testing
