// property-fx-suite: the conformance program of the property feature
// extension. Runs its scenarios in the fixed order below and exits 0 only when
// all pass.
#include <array>
#include <string_view>

#include "tev/vms/propertyfx/suite/scenarios.h"

namespace {

// Handed to RunScenarios together with the order and the table.
constexpr std::string_view kPackagePath = "tev/vms/propertyfx";

// The size is written out, so it must change with the list. An extra name does not compile, but a
// removed one leaves an empty name at the end. Each entry has to match a name that one of the two
// Add functions registers.
constexpr std::array<std::string_view, 25> kOrder = {
    "TestBurnOperationInvalid",
    "TestBurnOperationNumberOfOutput",
    "TestBurnOperationState",
    "TestCredentialState",
    "TestFactory",
    "TestFxInitialize",
    "TestFxInitializeInvalid",
    "TestFxVerifyMintOperation",
    "TestFxVerifyMintOperationWrongTx",
    "TestFxVerifyMintOperationWrongNumberUTXOs",
    "TestFxVerifyMintOperationWrongCredential",
    "TestFxVerifyMintOperationInvalidUTXO",
    "TestFxVerifyMintOperationFailingVerification",
    "TestFxVerifyMintOperationInvalidGroupID",
    "TestFxVerifyTransferOperation",
    "TestFxVerifyTransferOperationWrongUTXO",
    "TestFxVerifyTransferOperationFailedVerify",
    "TestFxVerifyOperationUnknownOperation",
    "TestFxVerifyTransfer",
    "TestMintOperationVerifyNil",
    "TestMintOperationVerifyInvalidOutput",
    "TestMintOperationOuts",
    "TestMintOperationState",
    "TestMintOutputState",
    "TestOwnedOutputState",
};

}  // namespace

// Both groups are registered before the run because kOrder mixes them: the burn records come
// first, then the Fx scenarios, then the mint records. The runner's result becomes the exit
// status.
int main(int argc, char** argv) {
  tev::suite::ScenarioTable table;
  tev::propertyfx::suite::AddRecordScenarios(table);
  tev::propertyfx::suite::AddFxScenarios(table);
  return tev::suite::RunScenarios(argc, argv, kPackagePath, kOrder, table);
}
