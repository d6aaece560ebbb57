/*
 * Tests MintOperation by itself, without an Fx or a host: its checks and their order, the outputs
 * it refers to, and its binary and JSON forms. Verification goes through verify::Verify, which
 * also deals with an absent record. Both encoding tests start from the record made by Sample,
 * whose owned output is left at zero so that the empty form is covered too.
 */
#include "tev/vms/propertyfx/mint_operation.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tev/reflect/json.h"
#include "tev/vms/components/verify/verify.h"
#include "tev/vms/propertyfx/test_util.h"
#include "tev/vms/secp256k1fx/errors.h"

namespace tev::propertyfx {
namespace {

using testing::AddrByte;
using testing::PayloadBytes;

static_assert(verify::Verifiable<MintOperation> && !verify::State<MintOperation>);

TEST(MintOperationTest, AbsentOperationReportsItsOwnNilError) {
  // The cast gives the null pointer a type, from which the matching nil error is chosen.
  const Error err = verify::Verify(static_cast<const MintOperation*>(nullptr));
  EXPECT_TRUE(errors::Is(err, errNilMintOperation));
  // The secp256k1 extension has a value with the same text; it is not this one.
  EXPECT_FALSE(errors::Is(err, secp256k1fx::errNilMintOperation));
}

TEST(MintOperationTest, VerifyChecksInputThenMintOutputThenOwnedOutput) {
  struct Row {
    const char* name;
    std::vector<std::uint32_t> indices;
    std::uint32_t mint_threshold;           // with no addresses: > 0 is unspendable
    std::vector<ids::ShortID> owned_addrs;  // threshold 1
    Error want;
  };
  // The second and third rows break later parts as well, so the expected error shows which part
  // was checked first. In the second, all three parts are invalid.
  const std::vector<Row> rows = {
      {"all valid", {0}, 0, {AddrByte(1)}, {}},
      {"input first", {1, 0}, 1, {}, secp256k1fx::ErrInputIndicesNotSortedUnique},
      {"mint output before owned output",
       {0},
       1,
       {AddrByte(2), AddrByte(1)},
       secp256k1fx::ErrOutputUnspendable},
      {"owned output", {0}, 0, {AddrByte(2), AddrByte(1)}, secp256k1fx::ErrAddrsNotSortedUnique},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MintOperation op;
    op.MintInput.SigIndices = row.indices;
    op.MintOutput.Threshold = row.mint_threshold;
    op.OwnedOutput.Threshold = 1;
    op.OwnedOutput.Addrs = row.owned_addrs;
    const Error err = verify::Verify(&op);
    // The valid row wants an empty Error, so errors::Is also has to hold between two empty errors.
    EXPECT_TRUE(errors::Is(err, row.want)) << err;
  }
}

TEST(MintOperationTest, OutsReferToTheOperationsOwnOutputs) {
  const MintOperation op;
  const std::vector<verify::StateRef> outs = op.Outs();
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_EQ(outs[0].record(), &op.MintOutput);
  EXPECT_EQ(outs[0].type().name, "*propertyfx.MintOutput");
  EXPECT_EQ(outs[1].record(), &op.OwnedOutput);
  EXPECT_EQ(outs[1].type().name, "*propertyfx.OwnedOutput");
}

MintOperation Sample() {
  MintOperation op;
  op.MintInput.SigIndices = {0, 2};
  op.MintOutput.Locktime = 1;
  op.MintOutput.Threshold = 1;
  op.MintOutput.Addrs = {AddrByte(1)};
  return op;
}

TEST(MintOperationTest, BinaryFormIsIndicesThenMintOutputThenOwnedOutput) {
  const MintOperation op = Sample();
  std::vector<std::uint8_t> want = {
      0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2,  // indices
      0, 0, 0, 0, 0, 0, 0, 1,              // mint output: lock time
      0, 0, 0, 1, 0, 0, 0, 1,              // threshold, address count
  };
  const ids::ShortID a = AddrByte(1);
  want.insert(want.end(), a.begin(), a.end());
  // Lock time, threshold and count take 8 + 4 + 4 = 16 bytes; an empty address list still writes
  // its count.
  want.insert(want.end(), 16, 0);  // zero owned output: lock time, threshold, count
  EXPECT_EQ(PayloadBytes(&op), want);
}

TEST(MintOperationTest, JSONFormNestsEachPartInItsOwnForm) {
  const Result<std::string> json = reflect::MarshalJSON(Sample());
  ASSERT_TRUE(json.has_value()) << json.error().Text();
  EXPECT_EQ(
      *json,
      R"({"mintInput":{"signatureIndices":[0,2]},)"
      R"("mintOutput":{"addresses":["6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt"],"locktime":1,"threshold":1},)"
      R"("ownedOutput":{"addresses":[],"locktime":0,"threshold":0}})");
}

}  // namespace
}  // namespace tev::propertyfx
