#include "tev/vms/secp256k1fx/mint_operation.h"

#include <gtest/gtest.h>

#include "tev/vms/components/verify/verify.h"

namespace tev::secp256k1fx {
namespace {

static_assert(!verify::State<MintOperation>);

ids::ShortID Byte(std::uint8_t b) {
  ids::ShortID id{};
  id[0] = b;
  return id;
}

MintOperation ValidOperation() {
  const OutputOwners owners{.Locktime = 0, .Threshold = 1, .Addrs = {Byte(1)}};
  return MintOperation{
      .MintInput = {.SigIndices = {0}},
      .MintOutput = {owners},
      .TransferOutput = {owners, 1},
  };
}

TEST(MintOperationTest, VerifyPartsInOrder) {
  struct Row {
    const char* name;
    void (*change)(MintOperation&);
    const errors::Sentinel* want;
  };
  const Row rows[] = {
      {"valid", [](MintOperation&) {}, nullptr},
      {"mint input first",
       [](MintOperation& op) {
         op.MintInput.SigIndices = {0, 0};
         op.MintOutput.Threshold = 2;
         op.TransferOutput.Amt = 0;
       },
       &ErrInputIndicesNotSortedUnique},
      {"mint output second",
       [](MintOperation& op) {
         op.MintOutput.Threshold = 2;
         op.TransferOutput.Amt = 0;
       },
       &ErrOutputUnspendable},
      {"transfer output last", [](MintOperation& op) { op.TransferOutput.Amt = 0; },
       &ErrNoValueOutput},
      {"transfer output owners",
       [](MintOperation& op) { op.TransferOutput.Addrs = {Byte(0), Byte(0)}; },
       &ErrAddrsNotSortedUnique},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MintOperation op = ValidOperation();
    row.change(op);
    const Error got = verify::Verify(&op);
    if (row.want == nullptr) {
      EXPECT_FALSE(got) << got.Text();
    } else {
      EXPECT_TRUE(errors::Is(got, *row.want)) << got.Text();
    }
  }
  EXPECT_TRUE(
      errors::Is(verify::Verify(static_cast<const MintOperation*>(nullptr)), errNilMintOperation));
}

TEST(MintOperationTest, OutsReferToTheOperationsOwnOutputs) {
  const MintOperation op = ValidOperation();
  const std::vector<verify::StateRef> outs = op.Outs();
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_EQ(outs[0].record(), &op.MintOutput);
  EXPECT_EQ(outs[0].type().name, "*secp256k1fx.MintOutput");
  EXPECT_EQ(outs[1].record(), &op.TransferOutput);
  EXPECT_EQ(outs[1].type().name, "*secp256k1fx.TransferOutput");
}

TEST(MintOperationTest, MarshalJSONNestsEachPartsOwnForm) {
  EXPECT_EQ(
      ValidOperation().MarshalJSON().value(),
      R"({"mintInput":{"signatureIndices":[0]},)"
      R"("mintOutput":{"addresses":["6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt"],"locktime":0,"threshold":1},)"
      R"("transferOutput":{"addresses":["6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt"],"amount":1,"locktime":0,"threshold":1}})");
}

}  // namespace
}  // namespace tev::secp256k1fx
