// The Fx scenarios of property-fx-suite: creation, initialisation and the
// order of checks of the mint and burn verifications, against the test host.
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/ids/short_id.h"
#include "tev/log/structured_logger.h"
#include "tev/reflect/any.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/fx.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/propertyfx/suite/scenarios.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/suite/fixed_data.h"
#include "tev/vms/secp256k1fx/test_vm.h"

namespace tev::propertyfx::suite {
namespace {

using secp256k1fx::suite::addr;
using secp256k1fx::suite::sigBytes;
using secp256k1fx::suite::txBytes;
using tev::suite::ErrorIs;
using tev::suite::NoError;

// 2019-01-19 16:25:17.000000003 UTC.
std::chrono::system_clock::time_point HostTime() {
  using namespace std::chrono;
  // The nanoseconds term gives the sum nanosecond precision, and it converts to the return type
  // without a cast only where system_clock ticks at least that finely.
  return sys_days{year{2019} / January / 19} + hours{16} + minutes{25} + seconds{17} +
         nanoseconds{3};
}

// The test host of the scenarios and a property Fx bound to it. The Fx keeps
// a pointer to the host, so a Host stays where it was made.
struct Host {
  // Declared before the Fx so that it is destroyed after it; members go in reverse order, and the
  // Fx points at this host.
  secp256k1fx::TestVM vm;
  Fx fx;

  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // A fresh linear codec, the discarding logger, the clock at `HostTime()`
  // unless `set_clock` is false, and a zero-valued Fx initialised with it.
  void SetUp(bool set_clock = true) {
    vm.Codec = linearcodec::NewDefault();
    vm.Log = log::NewNoOpLogger();
    if (set_clock) vm.Clk.Set(HostTime());
    // A failed ASSERT returns from SetUp only, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop the scenario as well. The host's fields are filled before Initialize receives it.
    ASSERT_TRUE(NoError(fx.Initialize(&vm)));
  }
};

secp256k1fx::TestTx Tx1() {
  secp256k1fx::TestTx tx;
  tx.UnsignedBytes.assign(txBytes.begin(), txBytes.end());
  return tx;
}

// One signature, to match operations that name the single index 0.
Credential Cred1() {
  Credential cred;
  cred.Sigs = {sigBytes};
  return cred;
}

// Lock time 0, threshold 1, the one address `addr`.
template <class Output>
Output OwnedByAddr() {
  Output out;
  out.Threshold = 1;
  out.Addrs = {addr};
  return out;
}

// Mint input indices [0]; zero-valued produced outputs.
MintOperation Op0() {
  MintOperation op;
  op.MintInput.SigIndices = {0};
  return op;
}

// Takes the indices as given, without sorting them, so that a scenario can pass a bad order.
BurnOperation Burn(std::vector<std::uint32_t> indices) {
  BurnOperation op;
  op.SigIndices = std::move(indices);
  return op;
}

void TestFactory() {
  const Factory factory;
  const std::unique_ptr<secp256k1fx::Extension> made = factory.New();
  // The factory returns the base interface; the cast yields null for any other extension, which
  // the next check catches.
  const auto* fx = dynamic_cast<const Fx*>(made.get());
  ASSERT_TRUE(fx != nullptr);
  ASSERT_TRUE(*fx == Fx{});
}

void TestFxInitialize() {
  Host host;
  // Initialisation must succeed even when the host's clock has not been set.
  ASSERT_NO_FATAL_FAILURE(host.SetUp(/*set_clock=*/false));
}

void TestFxInitializeInvalid() {
  Fx fx;
  ASSERT_TRUE(ErrorIs(fx.Initialize(nullptr), secp256k1fx::ErrWrongVMType));
}

void TestFxVerifyMintOperation() {
  Host host;
  ASSERT_NO_FATAL_FAILURE(host.SetUp());
  const auto tx = Tx1();
  MintOperation op;
  op.MintInput.SigIndices = {0};
  // Repeats the owners of the consumed output. This is what sets the accepted mint apart from the
  // one refused with errWrongMintOutput.
  op.MintOutput = OwnedByAddr<MintOutput>();
  const auto cred = Cred1();
  const auto utxo = OwnedByAddr<MintOutput>();
  const reflect::Any utxos[] = {&utxo};
  ASSERT_TRUE(NoError(host.fx.VerifyOperation(&tx, &op, &cred, utxos)));
}

void TestFxVerifyMintOperationWrongTx() {
  Host host;
  ASSERT_NO_FATAL_FAILURE(host.SetUp());
  const auto op = Op0();
  const auto cred = Cred1();
  const auto utxo = OwnedByAddr<MintOutput>();
  const reflect::Any utxos[] = {&utxo};
  // The operation also has a mismatched mint output, so this result shows that the transaction is
  // checked before the owners are compared.
  ASSERT_TRUE(ErrorIs(host.fx.VerifyOperation(nullptr, &op, &cred, utxos), errWrongTxType));
}

void TestFxVerifyMintOperationWrongNumberUTXOs() {
  Host host;
  ASSERT_NO_FATAL_FAILURE(host.SetUp());
  const auto tx = Tx1();
  const auto op = Op0();
  const auto cred = Cred1();
  // No consumed output is supplied, so the count is refused before there is an output whose type
  // could be looked at.
  ASSERT_TRUE(ErrorIs(host.fx.VerifyOperation(&tx, &op, &cred, {}), errWrongNumberOfUTXOs));
}

void TestFxVerifyMintOperationWrongCredential() {
  Host host;
  ASSERT_NO_FATAL_FAILURE(host.SetUp());
  const auto tx = Tx1();
  const auto op = Op0();
  const auto utxo = OwnedByAddr<MintOutput>();
  const reflect::Any utxos[] = {&utxo};
  // An empty Any holds no credential. The type error must come before the mint output mismatch
  // that Op0 also brings.
  ASSERT_TRUE(
      ErrorIs(host.fx.VerifyOperation(&tx, &op, reflect::Any(), utxos), errWrongCredentialType));
}

void TestFxVerifyMintOperationInvalidUTXO() {
  Host host;
  ASSERT_NO_FATAL_FAILURE(host.SetUp());
  const auto tx = Tx1();
  const auto op = Op0();
  const auto cred = Cred1();
  // The list has the right length of one, so the count passes and the empty element is refused for
  // its type.
  const reflect::Any utxos[] = {reflect::Any()};
  ASSERT_TRUE(ErrorIs(host.fx.VerifyOperation(&tx, &op, &cred, utxos), errWrongUTXOType));
}

void TestFxVerifyMintOperationFailingVerification() {
  Host host;
  ASSERT_NO_FATAL_FAILURE(host.SetUp());
  const auto tx = Tx1();
  const auto op = Op0();
  const auto cred = Cred1();
  MintOutput utxo;
  utxo.Threshold = 1;
  // The consumed output itself breaks the address order. Its own check must report that before its
  // owners are compared with those of the operation.
  utxo.Addrs = {addr, ids::ShortEmpty};
  const reflect::Any utxos[] = {&utxo};
  ASSERT_TRUE(ErrorIs(host.fx.VerifyOperation(&tx, &op, &cred, utxos),
                      secp256k1fx::ErrAddrsNotSortedUnique));
}

void TestFxVerifyMintOperationInvalidGroupID() {
  Host host;
  ASSERT_NO_FATAL_FAILURE(host.SetUp());
  const auto tx = Tx1();
  const auto op = Op0();
  const auto cred = Cred1();
  const auto utxo = OwnedByAddr<MintOutput>();
  const reflect::Any utxos[] = {&utxo};
  // Transaction, credential and consumed output are the same as in the accepted mint; only the
  // operation's empty MintOutput differs from the owners being spent.
  ASSERT_TRUE(ErrorIs(host.fx.VerifyOperation(&tx, &op, &cred, utxos), errWrongMintOutput));
}

void TestFxVerifyTransferOperation() {
  Host host;
  ASSERT_NO_FATAL_FAILURE(host.SetUp());
  const auto tx = Tx1();
  const auto op = Burn({0});
  const auto cred = Cred1();
  // A burn consumes an OwnedOutput, where a mint consumes a MintOutput; index 0 selects its one
  // address.
  const auto utxo = OwnedByAddr<OwnedOutput>();
  const reflect::Any utxos[] = {&utxo};
  ASSERT_TRUE(NoError(host.fx.VerifyOperation(&tx, &op, &cred, utxos)));
}

void TestFxVerifyTransferOperationWrongUTXO() {
  Host host;
  ASSERT_NO_FATAL_FAILURE(host.SetUp());
  const auto tx = Tx1();
  const auto op = Burn({0});
  const auto cred = Cred1();
  const reflect::Any utxos[] = {reflect::Any()};
  ASSERT_TRUE(ErrorIs(host.fx.VerifyOperation(&tx, &op, &cred, utxos), errWrongUTXOType));
}

void TestFxVerifyTransferOperationFailedVerify() {
  Host host;
  ASSERT_NO_FATAL_FAILURE(host.SetUp());
  const auto tx = Tx1();
  // The indices descend. There are also two of them for one signature and one address, yet the
  // expected error is the one about order.
  const auto op = Burn({1, 0});
  const auto cred = Cred1();
  const auto utxo = OwnedByAddr<OwnedOutput>();
  const reflect::Any utxos[] = {&utxo};
  ASSERT_TRUE(ErrorIs(host.fx.VerifyOperation(&tx, &op, &cred, utxos),
                      secp256k1fx::ErrInputIndicesNotSortedUnique));
}

void TestFxVerifyOperationUnknownOperation() {
  Host host;
  ASSERT_NO_FATAL_FAILURE(host.SetUp());
  const auto tx = Tx1();
  const auto cred = Cred1();
  const auto utxo = OwnedByAddr<OwnedOutput>();
  const reflect::Any utxos[] = {&utxo};
  // An empty operation is neither a mint nor a burn, so it matches no known kind even though the
  // other arguments are well formed.
  ASSERT_TRUE(
      ErrorIs(host.fx.VerifyOperation(&tx, reflect::Any(), &cred, utxos), errWrongOperationType));
}

void TestFxVerifyTransfer() {
  Host host;
  ASSERT_NO_FATAL_FAILURE(host.SetUp());
  // Every argument is empty, yet the expected error is errCantTransfer and not a complaint about
  // the type of one of them.
  ASSERT_TRUE(
      ErrorIs(host.fx.VerifyTransfer(nullptr, reflect::Any(), reflect::Any(), reflect::Any()),
              errCantTransfer));
}

}  // namespace

// The names are the keys by which the suite's ordered list refers to these functions, so a rename
// here must be made in that list too. The order of the calls does not set the order of the run.
void AddFxScenarios(tev::suite::ScenarioTable& table) {
  table.Add("TestFactory", TestFactory);
  table.Add("TestFxInitialize", TestFxInitialize);
  table.Add("TestFxInitializeInvalid", TestFxInitializeInvalid);
  table.Add("TestFxVerifyMintOperation", TestFxVerifyMintOperation);
  table.Add("TestFxVerifyMintOperationWrongTx", TestFxVerifyMintOperationWrongTx);
  table.Add("TestFxVerifyMintOperationWrongNumberUTXOs", TestFxVerifyMintOperationWrongNumberUTXOs);
  table.Add("TestFxVerifyMintOperationWrongCredential", TestFxVerifyMintOperationWrongCredential);
  table.Add("TestFxVerifyMintOperationInvalidUTXO", TestFxVerifyMintOperationInvalidUTXO);
  table.Add("TestFxVerifyMintOperationFailingVerification",
            TestFxVerifyMintOperationFailingVerification);
  table.Add("TestFxVerifyMintOperationInvalidGroupID", TestFxVerifyMintOperationInvalidGroupID);
  table.Add("TestFxVerifyTransferOperation", TestFxVerifyTransferOperation);
  table.Add("TestFxVerifyTransferOperationWrongUTXO", TestFxVerifyTransferOperationWrongUTXO);
  table.Add("TestFxVerifyTransferOperationFailedVerify", TestFxVerifyTransferOperationFailedVerify);
  table.Add("TestFxVerifyOperationUnknownOperation", TestFxVerifyOperationUnknownOperation);
  table.Add("TestFxVerifyTransfer", TestFxVerifyTransfer);
}

}  // namespace tev::propertyfx::suite
