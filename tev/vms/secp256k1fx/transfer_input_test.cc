/*
 * These tests pin the order of the input's checks, its cost and its exact JSON text, and go
 * through `verify::Verify` so that the null case is covered too.
 */
#include "tev/vms/secp256k1fx/transfer_input.h"

#include <gtest/gtest.h>

#include "tev/vms/components/verify/verify.h"

namespace tev::secp256k1fx {
namespace {

static_assert(!verify::State<TransferInput>);

TEST(TransferInputTest, VerifyAmountBeforeIndices) {
  // Two rules are broken at once, a zero amount and descending indices {1, 0}, so the error
  // returned shows which check runs first.
  const TransferInput zero{{.SigIndices = {1, 0}}, 0};
  EXPECT_TRUE(errors::Is(verify::Verify(&zero), ErrNoValueInput));
  const TransferInput unsorted{{.SigIndices = {1, 0}}, 1};
  EXPECT_TRUE(errors::Is(verify::Verify(&unsorted), ErrInputIndicesNotSortedUnique));
  const TransferInput valid{{.SigIndices = {0, 1}}, 1};
  EXPECT_FALSE(verify::Verify(&valid));
  // The cast gives the null pointer a record type, which decides whose `NilError` is reported.
  EXPECT_TRUE(errors::Is(verify::Verify(static_cast<const TransferInput*>(nullptr)), ErrNilInput));
}

TEST(TransferInputTest, AmountAndCost) {
  const TransferInput in{{.SigIndices = {0, 1}}, 42};
  EXPECT_EQ(in.Amount(), 42u);
  // The embedded input knows nothing of the amount, so 42 has no influence on the 2000 charged for
  // two indices.
  EXPECT_EQ(in.Cost().value(), 2000u);
}

TEST(TransferInputTest, MarshalJSONHasTheIndicesInPlace) {
  const TransferInput in{{.SigIndices = {3, 7}}, 123456789};
  EXPECT_EQ(in.MarshalJSON().value(), R"({"amount":123456789,"signatureIndices":[3,7]})");
  // An empty index list is written as [], not as null.
  EXPECT_EQ(TransferInput{}.MarshalJSON().value(), R"({"amount":0,"signatureIndices":[]})");
}

}  // namespace
}  // namespace tev::secp256k1fx
