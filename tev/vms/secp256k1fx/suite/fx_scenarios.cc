// The Fx scenarios of secp-fx-suite: creation, initialisation, the kind checks
// and the order of checks of VerifyTransfer and VerifyOperation, and the
// signature rule of VerifyPermission with real signatures.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/crypto/secp256k1/binding.h"
#include "tev/ids/short_id.h"
#include "tev/ids/test_id.h"
#include "tev/log/structured_logger.h"
#include "tev/reflect/any.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/suite/fixed_data.h"
#include "tev/vms/secp256k1fx/suite/scenarios.h"
#include "tev/vms/secp256k1fx/test_vm.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::secp256k1fx::suite {
namespace {

using reflect::Any;
using tev::suite::Case;
using tev::suite::ErrorIs;
using tev::suite::NoError;

// 2019-01-19 16:25:17.000000003 UTC.
constexpr std::uint64_t kClockUnix = 1547915117;
// The cast is needed because the clock's tick may be coarser than a nanosecond. The 3 ns are then
// cut to zero, but the Unix second stays 1547915117, which is what the timelock scenario counts
// from.
const std::chrono::system_clock::time_point kClockTime =
    std::chrono::system_clock::time_point(std::chrono::seconds(kClockUnix)) +
    std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(3));

// Serves as filler where only the number of signatures matters, and as the signature whose
// recovery is expected to fail.
const SignatureBytes kZeroSig{};

// A host with a fresh linear codec and a logger that discards everything.
void MakeHost(TestVM& vm) {
  vm.Codec = linearcodec::NewDefault();
  vm.Log = log::NewNoOpLogger();
}

// The standard set-up: the host with its clock set, and `fx` initialised with
// it.
void StandardSetUp(TestVM& vm, Fx& fx) {
  // Codec, logger and clock are all in place before the Fx receives the host. The Fx goes on using
  // the host through its `VM` pointer, so `vm` must outlive `fx`; callers declare it first for
  // that reason.
  MakeHost(vm);
  vm.Clk.Set(kClockTime);
  // A fatal assertion returns only from this helper, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_TRUE(NoError(fx.Initialize(&vm)));
}

// Signatures start to count only after the second call: PassesUntilBootstrapped shows a transfer
// with a bad signature still passing between the two.
void Bootstrap(Fx& fx) {
  ASSERT_TRUE(NoError(fx.Bootstrapping()));
  ASSERT_TRUE(NoError(fx.Bootstrapped()));
}

// Carries exactly the bytes the fixed signatures were made over. With other bytes, `sigBytes`
// would no longer recover to `addr`.
TestTx Tx() {
  TestTx tx;
  tx.UnsignedBytes.assign(txBytes.begin(), txBytes.end());
  return tx;
}

// The amount of 1 equals the one set by In, so a transfer built from both balances unless a
// scenario changes one side.
TransferOutput Out(std::uint32_t threshold, std::vector<ids::ShortID> addrs) {
  TransferOutput out;
  out.Amt = 1;
  out.Threshold = threshold;
  out.Addrs = std::move(addrs);
  return out;
}

// Each index is a position in the output's address list, so {0} names its first address.
TransferInput In(std::vector<std::uint32_t> indices) {
  TransferInput in;
  in.Amt = 1;
  in.SigIndices = std::move(indices);
  return in;
}

// The signature count is independent of the input's index count, which lets scenarios make the two
// disagree.
Credential Cred(std::vector<SignatureBytes> sigs) {
  Credential cred;
  cred.Sigs = std::move(sigs);
  return cred;
}

MintOutput Mint(std::uint32_t threshold, std::vector<ids::ShortID> addrs) {
  MintOutput out;
  out.Threshold = threshold;
  out.Addrs = std::move(addrs);
  return out;
}

// The mint output made here equals the `consumed` output of MintArgs. A valid mint has to keep
// those owners, and the mismatched-outputs scenario breaks just that.
MintOperation Op() {
  MintOperation op;
  op.MintInput.SigIndices = {0};
  op.MintOutput = Mint(1, {addr});
  op.TransferOutput = Out(1, {addr});
  return op;
}

// The arguments of a transfer; scenario 8's unless a scenario changes them.
struct TransferArgs {
  TestTx tx = Tx();
  TransferInput in = In({0});
  Credential cred = Cred({sigBytes});
  TransferOutput out = Out(1, {addr});

  // Passes pointers to this object's own members, so the arguments need to live only as long as
  // the call.
  Error Verify(const Fx& fx) const { return fx.VerifyTransfer(&tx, &in, &cred, &out); }
};

// A transfer that must pass while signatures are not checked and fail with
// `want` once the Fx is bootstrapped.
void PassesUntilBootstrapped(const TransferArgs& transfer, const Error& want) {
  // One Fx verifies the same arguments twice, so the only difference between the calls is the
  // bootstrapped state. The first pass proves that amounts, counts and locktime are in order, and
  // the later error must then come from the signature stage.
  TestVM vm;
  Fx fx;
  ASSERT_NO_FATAL_FAILURE(StandardSetUp(vm, fx));
  ASSERT_TRUE(NoError(fx.Bootstrapping()));
  ASSERT_TRUE(NoError(transfer.Verify(fx)));
  ASSERT_TRUE(NoError(fx.Bootstrapped()));
  ASSERT_TRUE(ErrorIs(transfer.Verify(fx), want));
}

// The arguments of a mint; scenario 22's unless a scenario changes them.
struct MintArgs {
  TestTx tx = Tx();
  MintOperation op = Op();
  Credential cred = Cred({sigBytes});
  MintOutput consumed = Mint(1, {addr});
};

// Runs `VerifyOperation` after the standard set-up, without bootstrapping.
Error VerifyOperation(const UnsignedTx* tx, const Any& op, const Any& cred,
                      const std::vector<Any>& utxos) {
  // Initialisation failure is returned instead of asserted, because the fatal gtest macros work
  // only in functions returning void. The helper therefore repeats the steps of StandardSetUp.
  TestVM vm;
  Fx fx;
  MakeHost(vm);
  vm.Clk.Set(kClockTime);
  if (Error err = fx.Initialize(&vm)) return err;
  return fx.VerifyOperation(tx, op, cred, utxos);
}

void TestFactory() {
  const Factory factory;
  const std::unique_ptr<Extension> made = factory.New();
  // The factory returns the Extension interface, and the cast gives null if the object behind it
  // is of another type. Comparing with a default Fx then shows that the factory did no set-up of
  // its own.
  const auto* fx = dynamic_cast<const Fx*>(made.get());
  ASSERT_TRUE(fx != nullptr);
  ASSERT_TRUE(*fx == Fx{});
}

void TestFxInitialize() {
  // The clock is left unset here, so initialising must succeed without it.
  TestVM vm;
  MakeHost(vm);
  Fx fx;
  ASSERT_TRUE(NoError(fx.Initialize(&vm)));
}

void TestFxInitializeInvalid() {
  Fx fx;
  ASSERT_TRUE(ErrorIs(fx.Initialize(nullptr), ErrWrongVMType));
}

void TestFxVerifyTransfer() {
  TestVM vm;
  Fx fx;
  ASSERT_NO_FATAL_FAILURE(StandardSetUp(vm, fx));
  ASSERT_NO_FATAL_FAILURE(Bootstrap(fx));
  // The unchanged arguments must pass with signature checks on. The failing scenarios each depart
  // from this baseline, which makes their errors attributable to the change.
  const TransferArgs transfer;
  ASSERT_TRUE(NoError(transfer.Verify(fx)));
}

// Runs `VerifyTransfer` with the given arguments after the standard set-up,
// without bootstrapping.
void ExpectTransfer(const UnsignedTx* tx, const Any& in, const Any& cred, const Any& utxo,
                    const Error& want) {
  // Since the Fx is not bootstrapped, the expected errors have to come from checks made before
  // signatures are looked at.
  TestVM vm;
  Fx fx;
  ASSERT_NO_FATAL_FAILURE(StandardSetUp(vm, fx));
  ASSERT_TRUE(ErrorIs(fx.VerifyTransfer(tx, in, cred, utxo), want));
}

void ExpectTransfer(const TransferArgs& transfer, const Error& want) {
  ExpectTransfer(&transfer.tx, &transfer.in, &transfer.cred, &transfer.out, want);
}

void TestFxVerifyTransferNilTx() {
  const TransferArgs t;
  // The other three arguments are valid, so only the transaction check can fail. The scenarios
  // that follow do the same for one argument each, using an empty Any in place of a typed pointer.
  ExpectTransfer(nullptr, &t.in, &t.cred, &t.out, ErrWrongTxType);
}

void TestFxVerifyTransferNilOutput() {
  const TransferArgs t;
  ExpectTransfer(&t.tx, &t.in, &t.cred, Any(), ErrWrongUTXOType);
}

void TestFxVerifyTransferNilInput() {
  const TransferArgs t;
  ExpectTransfer(&t.tx, Any(), &t.cred, &t.out, ErrWrongInputType);
}

void TestFxVerifyTransferNilCredential() {
  const TransferArgs t;
  ExpectTransfer(&t.tx, &t.in, Any(), &t.out, ErrWrongCredentialType);
}

void TestFxVerifyTransferInvalidOutput() {
  TransferArgs t;
  // A threshold of 0 with one address listed: the address could never be needed, so the output is
  // refused as not being in its shortest form.
  t.out = Out(0, {addr});
  ExpectTransfer(t, ErrOutputUnoptimized);
}

void TestFxVerifyTransferWrongAmounts() {
  TransferArgs t;
  // The input claims 2 while the output holds 1.
  t.in.Amt = 2;
  ExpectTransfer(t, ErrMismatchedAmounts);
}

void TestFxVerifyTransferTimelocked() {
  TransferArgs t;
  // The locktime is 1547915118 and the clock stands at 1547915117, so the output is locked by a
  // single second.
  t.out.Locktime = kClockUnix + 1;
  ExpectTransfer(t, ErrTimelocked);
}

void TestFxVerifyTransferTooManySigners() {
  TransferArgs t;
  // Two signers are offered for a threshold of 1. The credential also gets two signatures, so that
  // its count agrees with the input and the mismatch error cannot arise. Index 1 lies outside the
  // one-address list too, yet the signer count is what must be reported.
  t.in = In({0, 1});
  t.cred = Cred({sigBytes, kZeroSig});
  ExpectTransfer(t, ErrTooManySigners);
}

void TestFxVerifyTransferTooFewSigners() {
  TransferArgs t;
  // Both lists are emptied so that they agree with each other, leaving 0 signers against a
  // threshold of 1 as the only error.
  t.in = In({});
  t.cred = Cred({});
  ExpectTransfer(t, ErrTooFewSigners);
}

void TestFxVerifyTransferMismatchedSigners() {
  TransferArgs t;
  // The input still has its single index, which satisfies the threshold, but there are two
  // signatures to go with it.
  t.cred = Cred({sigBytes, kZeroSig});
  ExpectTransfer(t, ErrInputCredentialSignersMismatch);
}

void TestFxVerifyTransferInvalidSignature() {
  TransferArgs t;
  t.cred = Cred({kZeroSig});
  PassesUntilBootstrapped(t, secp256k1::ErrRecoverFailed);
}

void TestFxVerifyTransferWrongSigner() {
  TransferArgs t;
  // The signature itself is valid and recovers to `addr`, but the output now belongs to another
  // address, so the failure is in the comparison and not in the recovery.
  t.out = Out(1, {ids::ShortEmpty});
  PassesUntilBootstrapped(t, ErrWrongSig);
}

void TestFxVerifyTransferSigIndexOOB() {
  TransferArgs t;
  // The output has one address, so position 1 is just past its end. That this passes before
  // bootstrapping shows that the index bound belongs to the signature stage.
  t.in = In({1});
  PassesUntilBootstrapped(t, ErrInputOutputIndexOutOfBounds);
}

void TestFxVerifyOperation() {
  const MintArgs m;
  ASSERT_TRUE(NoError(VerifyOperation(&m.tx, &m.op, &m.cred, {&m.consumed})));
}

void TestFxVerifyOperationUnknownTx() {
  const MintArgs m;
  ASSERT_TRUE(ErrorIs(VerifyOperation(nullptr, &m.op, &m.cred, {&m.consumed}), ErrWrongTxType));
}

void TestFxVerifyOperationUnknownOperation() {
  const MintArgs m;
  ASSERT_TRUE(ErrorIs(VerifyOperation(&m.tx, Any(), &m.cred, {&m.consumed}), ErrWrongOpType));
}

void TestFxVerifyOperationUnknownCredential() {
  const MintArgs m;
  ASSERT_TRUE(ErrorIs(VerifyOperation(&m.tx, &m.op, Any(), {&m.consumed}), ErrWrongCredentialType));
}

void TestFxVerifyOperationWrongNumberOfUTXOs() {
  const MintArgs m;
  // The same valid output is given twice, so its kind is right and only the count, 2 where 1 is
  // expected, is wrong.
  ASSERT_TRUE(ErrorIs(VerifyOperation(&m.tx, &m.op, &m.cred, {&m.consumed, &m.consumed}),
                      ErrWrongNumberOfUTXOs));
}

void TestFxVerifyOperationUnknownUTXOType() {
  const MintArgs m;
  // The count of one is correct here, which lets the check reach the kind of the element.
  ASSERT_TRUE(ErrorIs(VerifyOperation(&m.tx, &m.op, &m.cred, {Any()}), ErrWrongUTXOType));
}

void TestFxVerifyOperationInvalidOperationVerify() {
  MintArgs m;
  // A threshold of 1 with no addresses can never be met. The fault sits in the operation's nested
  // transfer output, so this shows that the operation's own parts are verified.
  m.op.TransferOutput = Out(1, {});
  ASSERT_TRUE(ErrorIs(VerifyOperation(&m.tx, &m.op, &m.cred, {&m.consumed}), ErrOutputUnspendable));
}

void TestFxVerifyOperationMismatchedMintOutputs() {
  MintArgs m;
  // The operation would create a mint output with default owners, while the one it consumes has
  // threshold 1 and `addr`.
  m.op.MintOutput = MintOutput{};
  ASSERT_TRUE(ErrorIs(VerifyOperation(&m.tx, &m.op, &m.cred, {&m.consumed}), ErrWrongMintCreated));
}

// Indices and signatures are separate lists because some cases need their lengths to differ.
// `locktime` comes last with a default so that rows that are not about locking can omit it.
struct PermissionCase {
  std::string name;
  std::uint32_t threshold;
  std::vector<ids::ShortID> addrs;
  std::vector<std::uint32_t> indices;
  std::vector<SignatureBytes> sigs;
  Error want;
  std::uint64_t locktime = 0;
};

void TestVerifyPermission() {
  TestVM vm;
  MakeHost(vm);
  Fx fx;
  ASSERT_TRUE(NoError(fx.Initialize(&vm)));
  ASSERT_NO_FATAL_FAILURE(Bootstrap(fx));
  // The locked case needs a time just ahead of the one the Fx sees, so `now` is read back from the
  // Fx's own clock and not from the system again.
  fx.VM->Clock().Set(std::chrono::system_clock::now());
  const std::uint64_t now = fx.VM->Clock().Unix();

  const ids::ShortID g1 = ids::GenerateTestShortID();
  // An empty Error as the last value means that the case must succeed. Some rows break two rules
  // and so fix the order of checks: the locked row has one index and two signatures, which alone
  // would be a signer mismatch, yet it must report the timelock.
  const std::vector<PermissionCase> cases = {
      {"threshold 0, no sigs, has addrs", 0, {addr}, {}, {}, ErrOutputUnoptimized},
      {"threshold 0, no sigs, no addrs", 0, {}, {}, {}, Error()},
      {"threshold 1, 1 sig", 1, {addr}, {0}, {sigBytes}, Error()},
      {"threshold 0, 1 sig (too many sigs)", 0, {addr}, {0}, {sigBytes}, ErrOutputUnoptimized},
      {"threshold 1, 0 sigs (too few sigs)", 1, {addr}, {}, {}, ErrTooFewSigners},
      {"threshold 1, 1 incorrect sig", 1, {g1}, {0}, {sigBytes}, ErrWrongSig},
      {"repeated sig",
       2,
       {addr, addr2},
       {0, 0},
       {sigBytes, sigBytes},
       ErrInputIndicesNotSortedUnique},
      {"threshold 2, repeated address and repeated sig",
       2,
       {addr, addr},
       {0, 1},
       {sigBytes, sigBytes},
       ErrAddrsNotSortedUnique},
      {"threshold 2, 2 sigs", 2, {addr, addr2}, {0, 1}, {sigBytes, sig2Bytes}, Error()},
      {"threshold 2, 2 sigs reversed (should be sorted)",
       2,
       {addr, addr2},
       {1, 0},
       {sig2Bytes, sigBytes},
       ErrInputIndicesNotSortedUnique},
      {"threshold 1, 1 sig, index out of bounds",
       1,
       {addr},
       {1},
       {sigBytes},
       ErrInputOutputIndexOutOfBounds},
      {"too many signers", 1, {addr, addr2}, {0, 1}, {sigBytes, sig2Bytes}, ErrTooManySigners},
      {"number of signatures doesn't match",
       1,
       {addr, addr2},
       {0},
       {sigBytes, sig2Bytes},
       ErrInputCredentialSignersMismatch},
      {"output is locked", 1, {addr, addr2}, {0}, {sigBytes, sig2Bytes}, ErrTimelocked, now + 1},
  };

  for (const PermissionCase& c : cases) {
    Case(c.name, [&] {
      // Each case builds its own arguments but shares the one bootstrapped Fx.
      const TestTx tx = Tx();
      Input in;
      in.SigIndices = c.indices;
      const Credential cred = Cred(c.sigs);
      OutputOwners owners;
      owners.Locktime = c.locktime;
      owners.Threshold = c.threshold;
      owners.Addrs = c.addrs;
      ASSERT_TRUE(ErrorIs(fx.VerifyPermission(&tx, &in, &cred, &owners), c.want));
    });
  }
}

}  // namespace

// The scenario functions have internal linkage, so this table is their only way out of the file. A
// new scenario needs an entry here to run.
void AddFxScenarios(tev::suite::ScenarioTable& table) {
  table.Add("TestFactory", TestFactory);
  table.Add("TestFxInitialize", TestFxInitialize);
  table.Add("TestFxInitializeInvalid", TestFxInitializeInvalid);
  table.Add("TestFxVerifyTransfer", TestFxVerifyTransfer);
  table.Add("TestFxVerifyTransferNilTx", TestFxVerifyTransferNilTx);
  table.Add("TestFxVerifyTransferNilOutput", TestFxVerifyTransferNilOutput);
  table.Add("TestFxVerifyTransferNilInput", TestFxVerifyTransferNilInput);
  table.Add("TestFxVerifyTransferNilCredential", TestFxVerifyTransferNilCredential);
  table.Add("TestFxVerifyTransferInvalidOutput", TestFxVerifyTransferInvalidOutput);
  table.Add("TestFxVerifyTransferWrongAmounts", TestFxVerifyTransferWrongAmounts);
  table.Add("TestFxVerifyTransferTimelocked", TestFxVerifyTransferTimelocked);
  table.Add("TestFxVerifyTransferTooManySigners", TestFxVerifyTransferTooManySigners);
  table.Add("TestFxVerifyTransferTooFewSigners", TestFxVerifyTransferTooFewSigners);
  table.Add("TestFxVerifyTransferMismatchedSigners", TestFxVerifyTransferMismatchedSigners);
  table.Add("TestFxVerifyTransferInvalidSignature", TestFxVerifyTransferInvalidSignature);
  table.Add("TestFxVerifyTransferWrongSigner", TestFxVerifyTransferWrongSigner);
  table.Add("TestFxVerifyTransferSigIndexOOB", TestFxVerifyTransferSigIndexOOB);
  table.Add("TestFxVerifyOperation", TestFxVerifyOperation);
  table.Add("TestFxVerifyOperationUnknownTx", TestFxVerifyOperationUnknownTx);
  table.Add("TestFxVerifyOperationUnknownOperation", TestFxVerifyOperationUnknownOperation);
  table.Add("TestFxVerifyOperationUnknownCredential", TestFxVerifyOperationUnknownCredential);
  table.Add("TestFxVerifyOperationWrongNumberOfUTXOs", TestFxVerifyOperationWrongNumberOfUTXOs);
  table.Add("TestFxVerifyOperationUnknownUTXOType", TestFxVerifyOperationUnknownUTXOType);
  table.Add("TestFxVerifyOperationInvalidOperationVerify",
            TestFxVerifyOperationInvalidOperationVerify);
  table.Add("TestFxVerifyOperationMismatchedMintOutputs",
            TestFxVerifyOperationMismatchedMintOutputs);
  table.Add("TestVerifyPermission", TestVerifyPermission);
}

}  // namespace tev::secp256k1fx::suite
