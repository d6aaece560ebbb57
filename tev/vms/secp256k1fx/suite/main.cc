// secp-fx-suite: the conformance program of the secp256k1 feature extension.
// Runs its scenarios in the fixed order below and exits 0 only when all pass.
#include <array>
#include <string_view>

#include "tev/vms/secp256k1fx/suite/scenarios.h"

namespace {

// Passed to RunScenarios as the GoogleTest suite name, so test filters have to include it, as in
// "tev/vms/secp256k1fx.TestFactory".
constexpr std::string_view kPackagePath = "tev/vms/secp256k1fx";

// The single source of the run order. The array size has to follow the number of names. With more
// than 67 names the array does not compile; with fewer, the tail is filled with empty names, which
// RunScenarios finds undefined and answers with status 2.
constexpr std::array<std::string_view, 67> kOrder = {
    "TestCredentialVerify",
    "TestCredentialVerifyNil",
    "TestCredentialSerialize",
    "TestCredentialNotState",
    "TestFactory",
    "TestFxInitialize",
    "TestFxInitializeInvalid",
    "TestFxVerifyTransfer",
    "TestFxVerifyTransferNilTx",
    "TestFxVerifyTransferNilOutput",
    "TestFxVerifyTransferNilInput",
    "TestFxVerifyTransferNilCredential",
    "TestFxVerifyTransferInvalidOutput",
    "TestFxVerifyTransferWrongAmounts",
    "TestFxVerifyTransferTimelocked",
    "TestFxVerifyTransferTooManySigners",
    "TestFxVerifyTransferTooFewSigners",
    "TestFxVerifyTransferMismatchedSigners",
    "TestFxVerifyTransferInvalidSignature",
    "TestFxVerifyTransferWrongSigner",
    "TestFxVerifyTransferSigIndexOOB",
    "TestFxVerifyOperation",
    "TestFxVerifyOperationUnknownTx",
    "TestFxVerifyOperationUnknownOperation",
    "TestFxVerifyOperationUnknownCredential",
    "TestFxVerifyOperationWrongNumberOfUTXOs",
    "TestFxVerifyOperationUnknownUTXOType",
    "TestFxVerifyOperationInvalidOperationVerify",
    "TestFxVerifyOperationMismatchedMintOutputs",
    "TestVerifyPermission",
    "TestInputVerifyNil",
    "TestInputCost",
    "TestNewKeychain",
    "TestKeychainGetUnknownAddr",
    "TestKeychainAdd",
    "TestKeychainNew",
    "TestKeychainMatch",
    "TestKeychainSpendMint",
    "TestKeychainSpendTransfer",
    "TestKeychainString",
    "TestKeychainPrefixedString",
    "TestMintOperationVerify",
    "TestMintOperationOuts",
    "TestMintOperationState",
    "TestMintOutputVerify",
    "TestOutputOwnersVerify",
    "TestOutputOwnerEquals",
    "TestMarshalJSONDoesNotRequireCtx",
    "TestTransferInputAmount",
    "TestTransferInputVerify",
    "TestTransferInputVerifyNil",
    "TestTransferInputVerifyNoValue",
    "TestTransferInputVerifyDuplicated",
    "TestTransferInputVerifyUnsorted",
    "TestTransferInputSerialize",
    "TestTransferInputNotState",
    "TestOutputAmount",
    "TestOutputVerify",
    "TestOutputVerifyNil",
    "TestOutputVerifyNoValue",
    "TestOutputVerifyUnspendable",
    "TestOutputVerifyUnoptimized",
    "TestOutputVerifyUnsorted",
    "TestOutputVerifyDuplicated",
    "TestOutputSerialize",
    "TestOutputAddresses",
    "TestTransferOutputState",
};

}  // namespace

// Fills one table from the four groups and hands it to the runner. The order of the Add calls does
// not affect the run, because the table is a map keyed by name and kOrder alone sets the sequence.
// Dropping a call leaves its names in kOrder undefined, so nothing runs. A name used by two groups
// aborts the program here, before GoogleTest is initialised.
int main(int argc, char** argv) {
  tev::suite::ScenarioTable table;
  tev::secp256k1fx::suite::AddRecordScenarios(table);
  tev::secp256k1fx::suite::AddFxScenarios(table);
  tev::secp256k1fx::suite::AddSerializationScenarios(table);
  tev::secp256k1fx::suite::AddKeychainScenarios(table);
  // The result is 2 when kOrder and the table disagree; otherwise it is GoogleTest's own status, 0
  // or 1.
  return tev::suite::RunScenarios(argc, argv, kPackagePath, kOrder, table);
}
