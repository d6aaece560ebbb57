// The record scenarios of property-fx-suite: structural checks, produced
// outputs and state markers of the property records.
#include <gtest/gtest.h>

#include "tev/vms/components/verify/verify.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/propertyfx/suite/scenarios.h"
#include "tev/vms/secp256k1fx/errors.h"

namespace tev::propertyfx::suite {
namespace {

using tev::suite::ErrorIs;

// verify::Verify must report the secp256k1fx sentinel itself here, so property records share that
// error value with the secp256k1 ones.
void TestBurnOperationInvalid() {
  BurnOperation op;
  // The pair descends, 1 before 0, and signature indices have to be strictly ascending, so the
  // order check refuses it.
  op.SigIndices = {1, 0};
  ASSERT_TRUE(ErrorIs(verify::Verify(&op), secp256k1fx::ErrInputIndicesNotSortedUnique));
}

void TestBurnOperationNumberOfOutput() {
  const BurnOperation op;
  ASSERT_EQ(op.Outs().size(), 0u);
}

// verify::State is a compile-time property of the type, so the state scenarios build no record; it
// is false for operations and credentials and true for the two output kinds below.
void TestBurnOperationState() { ASSERT_FALSE(verify::State<BurnOperation>); }

void TestCredentialState() { ASSERT_FALSE(verify::State<Credential>); }

void TestMintOperationVerifyNil() {
  // The cast gives the null pointer a record type, which is what lets the check answer with the
  // mint operation's own nil error.
  ASSERT_TRUE(
      ErrorIs(verify::Verify(static_cast<const MintOperation*>(nullptr)), errNilMintOperation));
}

void TestMintOperationVerifyInvalidOutput() {
  MintOperation op;
  // One signature is demanded while the address list is still empty, so nobody could ever meet the
  // threshold.
  op.OwnedOutput.Threshold = 1;
  ASSERT_TRUE(ErrorIs(verify::Verify(&op), secp256k1fx::ErrOutputUnspendable));
}

void TestMintOperationOuts() {
  const MintOperation op;
  // Both outputs are counted even though neither has been filled in.
  ASSERT_EQ(op.Outs().size(), 2u);
}

void TestMintOperationState() { ASSERT_FALSE(verify::State<MintOperation>); }

void TestMintOutputState() { ASSERT_TRUE(verify::State<MintOutput>); }

void TestOwnedOutputState() { ASSERT_TRUE(verify::State<OwnedOutput>); }

}  // namespace

// Scenarios are entered by hand: a new function above joins the table only once it has a line
// here.
void AddRecordScenarios(tev::suite::ScenarioTable& table) {
  table.Add("TestBurnOperationInvalid", TestBurnOperationInvalid);
  table.Add("TestBurnOperationNumberOfOutput", TestBurnOperationNumberOfOutput);
  table.Add("TestBurnOperationState", TestBurnOperationState);
  table.Add("TestCredentialState", TestCredentialState);
  table.Add("TestMintOperationVerifyNil", TestMintOperationVerifyNil);
  table.Add("TestMintOperationVerifyInvalidOutput", TestMintOperationVerifyInvalidOutput);
  table.Add("TestMintOperationOuts", TestMintOperationOuts);
  table.Add("TestMintOperationState", TestMintOperationState);
  table.Add("TestMintOutputState", TestMintOutputState);
  table.Add("TestOwnedOutputState", TestOwnedOutputState);
}

}  // namespace tev::propertyfx::suite
