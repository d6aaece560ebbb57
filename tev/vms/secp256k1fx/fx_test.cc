/*
 * Checks how an Fx binds to a host, registers its kinds, and accepts or refuses transfers,
 * permissions and mint operations. The fixture initialises an Fx on a host with a fixed clock but
 * does not mark it bootstrapped, and signatures are recovered after Bootstrapped() has been
 * called, so tests about signatures make that call first. Other tests use this to pass placeholder
 * signatures and look at kinds, structure, amounts or time locks by themselves. Expected failures
 * are matched by error identity, and by exact text where the wording or order of values matters.
 * The cache tests count entries in the Fx's own cache, since a package-wide one outlives a single
 * test.
 */
#include "tev/vms/secp256k1fx/fx.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include "tev/codec/errors.h"
#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/binding.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/errors/errorf.h"
#include "tev/ids/short_id.h"
#include "tev/log/level/level.h"
#include "tev/log/structured_logger.h"
#include "tev/log/test_sink.h"
#include "tev/reflect/type.h"
#include "tev/utils/wrappers/packer.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/test_vm.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::secp256k1fx {
namespace {

using reflect::Any;
using Sig = std::array<std::uint8_t, 65>;

// Seconds since the epoch, as put on the host clock by the fixture. The time lock cases sit on its
// edge: kNow passes and kNow + 1 is refused.
constexpr std::uint64_t kNow = 1547915117;

::testing::AssertionResult Ok(const Error& err) {
  // An Error converts to true when it holds a failure, so the empty Error means success here.
  // Returning an AssertionResult keeps the error's text in the failure message at the caller's
  // line.
  if (!err) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "unexpected error: " << err;
}

::testing::AssertionResult IsErr(const Error& got, const Error& want) {
  // The match looks through wrapping and joining, so an error with added text still matches its
  // sentinel. Table rows that expect success pass Error() as want, which relies on two empty
  // errors matching.
  if (errors::Is(got, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got \"" << got << "\", want \"" << want << "\"";
}

// An Fx whose cache a test may look at.
struct FxProbe : Fx {
  bool HasCache() const { return recoverCache != nullptr; }
  // Dereferences the cache without a check, as CacheSize does, so call it after Initialize. An Fx
  // bound by InitializeVM alone has no cache; HasCache tells the two apart.
  int CacheLen() const { return recoverCache->Len(); }
  int CacheSize() const { return recoverCache->Size(); }
  bool IsBootstrapped() const { return bootstrapped; }
};

// A registry that records what it is asked to register and answers with the
// scripted errors, one per call.
class ScriptedRegistry final : public codec::Registry {
 public:
  explicit ScriptedRegistry(std::vector<Error> answers) : answers_(std::move(answers)) {}

  // The type is recorded before the answer is chosen, so a registration that fails is still
  // listed. The call number is taken after the push: the first call has size 1 and gets
  // answers_[0]. Calls past the end of the script succeed.
  Error RegisterType(const Any& value) override {
    registered.push_back(value.type());
    const std::size_t call = registered.size() - 1;
    return call < answers_.size() ? answers_[call] : Error();
  }

  // Holds addresses, which the test compares with those of reflect::TypeOf. This works because a
  // type's descriptor is one object with a stable address.
  std::vector<const reflect::Type*> registered;

 private:
  std::vector<Error> answers_;
};

// Two keys, ordered by address, and their signatures over a transaction.
struct Signers {
  secp256k1::PrivateKey low;
  secp256k1::PrivateKey high;

  // The two scalars are fixed, non-zero and small, so both conversions yield a key and the
  // optionals can be dereferenced. Which scalar gives the smaller address is not evident, so the
  // addresses are compared and the keys swapped if needed. Owner lists written as {low, high} are
  // therefore in ascending order.
  static Signers Make() {
    std::array<std::uint8_t, 32> a{};
    std::array<std::uint8_t, 32> b{};
    a[31] = 0x11;
    b[31] = 0x22;
    Signers s{*secp256k1::ToPrivateKey(a), *secp256k1::ToPrivateKey(b)};
    if (s.high.Address() < s.low.Address()) std::swap(s.low, s.high);
    return s;
  }
};

// Signs the hash of the transaction's bytes, the same message the Fx recovers the signer from. If
// signing fails, value() throws and ends the test, so an empty signature cannot slip into a
// credential.
Sig SignTx(const secp256k1::PrivateKey& key, const TestTx& tx) {
  const auto sig = key.SignHash(hashing::ComputeHash256Array(tx.Bytes()));
  return sig.value();
}

// The default bytes are the same as those in CountingTx, which lets signatures made over tx_ be
// used for that type too. Change one and the other must follow.
TestTx MakeTx(std::vector<std::uint8_t> bytes = {0, 1, 2, 3, 4, 5}) {
  TestTx tx;
  tx.UnsignedBytes = std::move(bytes);
  return tx;
}

// A host with a fresh linear codec, a discarding logger and the clock at kNow.
class FxTest : public ::testing::Test {
 protected:
  // The codec has to be in place before Initialize, which registers the kinds in it.
  // Bootstrapped() is left to the tests, so a new fixture accepts signatures that cannot be
  // recovered as long as their number is right.
  void SetUp() override {
    vm_.Codec = linearcodec::NewDefault();
    vm_.Log = log::NewNoOpLogger();
    vm_.Clk.Set(std::chrono::system_clock::time_point(std::chrono::seconds(kNow)));
    ASSERT_TRUE(Ok(fx_.Initialize(&vm_)));
  }

  TestVM vm_;
  FxProbe fx_;
  const Signers keys_ = Signers::Make();
  const TestTx tx_ = MakeTx();
};

TEST_F(FxTest, InitializeWithNoHostLeavesTheFxAsItWas) {
  TestVM other;
  // Moves the Fx from the fixture's host to a second one first. The pointer check below then shows
  // that the refused calls kept the latest binding and did not merely leave or restore the one
  // from SetUp.
  ASSERT_TRUE(Ok(fx_.InitializeVM(&other)));
  EXPECT_TRUE(IsErr(fx_.Initialize(nullptr), ErrWrongVMType));
  EXPECT_TRUE(IsErr(fx_.InitializeVM(nullptr), ErrWrongVMType));
  EXPECT_EQ(fx_.VM, &other);

  Fx fresh;
  EXPECT_TRUE(IsErr(fresh.Initialize(nullptr), ErrWrongVMType));
  // A refused first Initialize must leave nothing behind: the Fx still compares equal to a newly
  // constructed one.
  EXPECT_TRUE(fresh == Fx{});
}

TEST_F(FxTest, InitializeRegistersTheFiveKindsInOrderAndToleratesRepeats) {
  // Again on the same host, and a second Fx on the same host: the kinds are
  // already known, which is not an error.
  EXPECT_TRUE(Ok(fx_.Initialize(&vm_)));
  Fx second;
  EXPECT_TRUE(Ok(second.Initialize(&vm_)));

  // The host holds its codec through a base type, while PackPrefix is called on the concrete
  // linear codec. The cast gives null if the host holds another kind of codec, hence the assertion
  // before use.
  const auto* codec = dynamic_cast<linearcodec::LinearCodec*>(vm_.Codec.get());
  ASSERT_NE(codec, nullptr);
  // The position in this list is the type number written in front of an encoded value:
  // TransferInput is 0 and Credential is 4. Registering the kinds in another order would change
  // the encoded bytes, which is what this test guards against.
  const std::array<const reflect::Type*, 5> kinds = {
      &reflect::TypeOf<TransferInput*>(), &reflect::TypeOf<MintOutput*>(),
      &reflect::TypeOf<TransferOutput*>(), &reflect::TypeOf<MintOperation*>(),
      &reflect::TypeOf<Credential*>()};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const auto id = static_cast<std::uint8_t>(i);
    SCOPED_TRACE(kinds[i]->name);
    // A new packer for each kind, so that its bytes are this prefix alone. The limit of 4 is
    // exactly the width of a prefix.
    wrappers::Packer p;
    p.MaxSize = 4;
    ASSERT_TRUE(Ok(codec->PackPrefix(p, *kinds[i])));
    // The number is written with the high byte first: MintOperation, at index 3, gives 0, 0, 0, 3.
    EXPECT_EQ(p.Bytes, (std::vector<std::uint8_t>{0, 0, 0, id}));
  }
}

TEST(FxInitializeTest, JoinsRegistrationErrorsOtherThanDuplicates) {
  const Error first = errors::New("first failure");
  const Error second = errors::New("second failure");
  // One answer per registration, in order: TransferInput succeeds, MintOutput gets the wrapped
  // duplicate error, TransferOutput fails with first, MintOperation gets an unrelated error whose
  // text mentions a duplicate registration, and Credential fails with second.
  auto registry = std::make_shared<ScriptedRegistry>(std::vector<Error>{
      Error(),
      errors::Errorf("{}: *secp256k1fx.MintOutput", codec::ErrDuplicateType),
      first,
      errors::New("kind already has a duplicate type registration"),  // dropped by its text
      second,
  });
  TestVM vm;
  vm.Codec = registry;
  FxProbe fx;

  const Error err = fx.Initialize(&vm);
  EXPECT_TRUE(IsErr(err, first));
  EXPECT_TRUE(IsErr(err, second));
  EXPECT_FALSE(errors::Is(err, codec::ErrDuplicateType));
  // The exact text also shows that the fourth answer was dropped. The identity check above cannot
  // show this, because that error was made separately and does not wrap ErrDuplicateType.
  EXPECT_EQ(err.Text(), "first failure\nsecond failure");

  // Every registration was attempted, in order, and the failure left the host
  // bound and the cache in place.
  EXPECT_THAT(
      registry->registered,
      ::testing::ElementsAre(&reflect::TypeOf<TransferInput*>(), &reflect::TypeOf<MintOutput*>(),
                             &reflect::TypeOf<TransferOutput*>(),
                             &reflect::TypeOf<MintOperation*>(), &reflect::TypeOf<Credential*>()));
  EXPECT_EQ(fx.VM, &vm);
  EXPECT_TRUE(fx.HasCache());
}

TEST(FxInitializeTest, WritesOneDebugMessageAndVerifyingWritesNothing) {
  auto sink = std::make_shared<log::CaptureSink>();
  auto platform = std::make_shared<spdlog::logger>("host", sink);
  // Lets the lowest level through, so that a message written during verification would reach the
  // sink and raise the count above one instead of being filtered out.
  platform->set_level(spdlog::level::trace);
  TestVM vm;
  vm.Codec = linearcodec::NewDefault();
  vm.Log = log::NewStructuredLogger(platform);
  Fx fx;
  ASSERT_TRUE(Ok(fx.Initialize(&vm)));
  ASSERT_TRUE(Ok(fx.Bootstrapped()));
  const TestTx tx = MakeTx();
  const Input in{{0}};
  Credential cred;
  // With the Fx bootstrapped, an all-zero signature takes verification as far as recovery and
  // makes it fail there. The count below thus covers a failing call too, not just a quiet success.
  cred.Sigs = {Sig{}};
  OutputOwners owners;
  owners.Threshold = 1;
  owners.Addrs = {ids::ShortEmpty};
  EXPECT_TRUE(IsErr(fx.VerifyPermission(&tx, &in, &cred, &owners), secp256k1::ErrRecoverFailed));

  const auto records = sink->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "initializing secp256k1 fx");
  EXPECT_EQ(records[0].level, level::Debug);
  // The optional holds an empty list, which differs from holding nothing: the record was written
  // as a structured one that has no fields.
  EXPECT_EQ(records[0].fields, std::optional<std::vector<log::Field>>(std::vector<log::Field>{}));
}

TEST(FxInitializeTest, HostWithoutRegistryIsReported) {
  TestVM vm;  // no codec, no logger
  FxProbe fx;
  // Binding the host and creating the cache come before the registry is looked at, so both are in
  // place although the call reports an error.
  EXPECT_TRUE(IsErr(fx.Initialize(&vm), errNilCodecRegistry));
  EXPECT_EQ(fx.VM, &vm);
  EXPECT_TRUE(fx.HasCache());
}

TEST_F(FxTest, InitializeReplacesTheCacheButNotTheBootstrappedFlag) {
  ASSERT_TRUE(Ok(fx_.Bootstrapped()));
  TransferInput in;
  in.Amt = 1;
  in.SigIndices = {0};
  Credential cred;
  cred.Sigs = {SignTx(keys_.low, tx_)};
  TransferOutput out;
  out.Amt = 1;
  out.Threshold = 1;
  out.Addrs = {keys_.low.Address()};
  ASSERT_TRUE(Ok(fx_.VerifyTransfer(&tx_, &in, &cred, &out)));
  // One signature was recovered, so there is one entry. Without this check the zero after the
  // second Initialize would prove nothing.
  EXPECT_EQ(fx_.CacheLen(), 1);

  ASSERT_TRUE(Ok(fx_.Initialize(&vm_)));
  EXPECT_EQ(fx_.CacheLen(), 0);
  EXPECT_TRUE(fx_.IsBootstrapped());
}

// The kind checks of the three entry points: a value that holds nothing or a
// reference to another kind fails the check, while a typed null passes it and
// is reported by the record's own nil check.
TEST_F(FxTest, KindChecks) {
  const TransferInput tin{{{0}}, 1};
  const Input in{{0}};
  Credential cred;
  // The fixture is not bootstrapped, so this signature is counted but not recovered. That is why
  // the rows named "all valid" succeed with it.
  cred.Sigs = {Sig{}};
  TransferOutput tout;
  tout.Amt = 1;
  tout.Threshold = 1;
  tout.Addrs = {ids::ShortEmpty};
  // Copies just the owners part of the transfer output. Both values describe the same owners, so
  // rows that swap them differ in kind and not in content.
  const OutputOwners owners = tout;
  MintOperation op;
  op.MintInput = in;
  op.MintOutput.Threshold = 1;
  op.MintOutput.Addrs = {ids::ShortEmpty};
  op.TransferOutput = tout;
  // A copy, because the operation's mint output must have the same owners as the output it
  // consumes. Different owners would end the valid row in ErrWrongMintCreated.
  const MintOutput consumed = op.MintOutput;

  struct Row {
    const char* name;
    Error got;
    Error want;
  };
  // The calls are made while this table is being built, and the loop below only compares the
  // stored results. A crash inside a call would therefore come before the row's name is put in the
  // trace.
  const std::vector<Row> rows = {
      {"transfer: all valid", fx_.VerifyTransfer(&tx_, &tin, &cred, &tout), Error()},
      {"transfer: no tx and nothing else", fx_.VerifyTransfer(nullptr, Any(), Any(), Any()),
       ErrWrongTxType},
      {"transfer: input of another kind", fx_.VerifyTransfer(&tx_, &in, &cred, &tout),
       ErrWrongInputType},
      {"transfer: null input", fx_.VerifyTransfer(&tx_, Any::Null<TransferInput>(), &cred, &tout),
       ErrNilInput},
      {"transfer: null credential", fx_.VerifyTransfer(&tx_, &tin, Any::Null<Credential>(), &tout),
       ErrNilCredential},
      {"transfer: output of another kind", fx_.VerifyTransfer(&tx_, &tin, &cred, &owners),
       ErrWrongUTXOType},
      {"transfer: null output", fx_.VerifyTransfer(&tx_, &tin, &cred, Any::Null<TransferOutput>()),
       ErrNilOutput},
      {"transfer: plain value instead of a reference",
       fx_.VerifyTransfer(&tx_, Any::Of(tin), &cred, &tout), ErrWrongInputType},
      {"permission: all valid", fx_.VerifyPermission(&tx_, &in, &cred, &owners), Error()},
      {"permission: transfer input is not an input",
       fx_.VerifyPermission(&tx_, &tin, &cred, &owners), ErrWrongInputType},
      {"permission: null input", fx_.VerifyPermission(&tx_, Any::Null<Input>(), &cred, &owners),
       ErrNilInput},
      {"permission: transfer output is not owners", fx_.VerifyPermission(&tx_, &in, &cred, &tout),
       ErrWrongOwnerType},
      {"permission: null owners", fx_.VerifyPermission(&tx_, &in, &cred, Any::Null<OutputOwners>()),
       ErrNilOutput},
      {"permission: no credential", fx_.VerifyPermission(&tx_, &in, Any(), &owners),
       ErrWrongCredentialType},
      {"operation: all valid", fx_.VerifyOperation(&tx_, &op, &cred, std::vector<Any>{&consumed}),
       Error()},
      {"operation: no tx", fx_.VerifyOperation(nullptr, &op, &cred, std::vector<Any>{&consumed}),
       ErrWrongTxType},
      {"operation: null operation",
       fx_.VerifyOperation(&tx_, Any::Null<MintOperation>(), &cred, std::vector<Any>{&consumed}),
       errNilMintOperation},
      {"operation: no consumed output", fx_.VerifyOperation(&tx_, &op, &cred, {}),
       ErrWrongNumberOfUTXOs},
      {"operation: consumed transfer output",
       fx_.VerifyOperation(&tx_, &op, &cred, std::vector<Any>{&tout}), ErrWrongUTXOType},
      {"operation: null consumed output",
       fx_.VerifyOperation(&tx_, &op, &cred, std::vector<Any>{Any::Null<MintOutput>()}),
       ErrNilOutput},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(IsErr(row.got, row.want));
  }
}

// The first failing record check decides, in the order output, input,
// credential for transfers and operation, credential, consumed output for
// operations.
TEST_F(FxTest, StructuralChecksRunInOrder) {
  TransferOutput no_value_out;
  no_value_out.Threshold = 0;
  const TransferInput no_value_in{{{}}, 0};

  // Output, input and credential are all wrong here, and the output's error is reported. The next
  // two calls mend the output and then the input, so the error moves on by one check at a time.
  EXPECT_TRUE(IsErr(fx_.VerifySpend(&tx_, &no_value_in, nullptr, &no_value_out), ErrNoValueOutput));
  TransferOutput out = no_value_out;
  out.Amt = 1;
  EXPECT_TRUE(IsErr(fx_.VerifySpend(&tx_, &no_value_in, nullptr, &out), ErrNoValueInput));
  const TransferInput in{{{}}, 1};
  EXPECT_TRUE(IsErr(fx_.VerifySpend(&tx_, &in, nullptr, &out), ErrNilCredential));

  MintOperation op;  // valid: no signatures needed
  op.TransferOutput.Amt = 1;
  MintOutput bad_consumed;
  // A threshold of 1 with no addresses can never be met, which makes this record invalid in
  // itself.
  bad_consumed.Threshold = 1;
  EXPECT_TRUE(IsErr(
      fx_.VerifyOperation(&tx_, &op, Any::Null<Credential>(), std::vector<Any>{&bad_consumed}),
      ErrNilCredential));
  const Credential cred;
  // The consumed output also has other owners than the operation's mint output, which has
  // threshold 0. Getting ErrOutputUnspendable shows that the record's structure is checked before
  // the owners are compared.
  EXPECT_TRUE(IsErr(fx_.VerifyOperation(&tx_, &op, &cred, std::vector<Any>{&bad_consumed}),
                    ErrOutputUnspendable));
}

TEST_F(FxTest, OperationLeavesTheMintedTransferOutputFree) {
  MintOperation op;
  op.MintInput.SigIndices = {0};
  op.MintOutput.Threshold = 1;
  op.MintOutput.Addrs = {keys_.low.Address()};
  op.TransferOutput.Amt = 5;
  op.TransferOutput.Threshold = 1;
  // The minted value goes to a key that signs nothing. Of the operation's two outputs, it is the
  // mint output whose owners have to match the consumed one, so the mint right stays with its
  // owners while the value can go anywhere.
  op.TransferOutput.Addrs = {keys_.high.Address()};
  const MintOutput consumed = op.MintOutput;
  Credential cred;
  cred.Sigs = {SignTx(keys_.low, tx_)};
  ASSERT_TRUE(Ok(fx_.Bootstrapped()));
  EXPECT_TRUE(Ok(fx_.VerifyOperation(&tx_, &op, &cred, std::vector<Any>{&consumed})));

  // The same owners in another record are equal owners; other owners are not.
  MintOutput other = consumed;
  // A lock time of 1 is long past on the fixture's clock, so the time lock cannot be the reason
  // for the refusal. The difference from the operation's mint output is.
  other.Locktime = 1;
  EXPECT_TRUE(
      IsErr(fx_.VerifyOperation(&tx_, &op, &cred, std::vector<Any>{&other}), ErrWrongMintCreated));
}

TEST_F(FxTest, MismatchedAmountsNameOutputThenInput) {
  const TransferInput in{{{}}, 2};
  const Credential cred;
  TransferOutput out;
  out.Amt = 1;
  const Error err = fx_.VerifyTransfer(&tx_, &in, &cred, &out);
  EXPECT_TRUE(IsErr(err, ErrMismatchedAmounts));
  // The output's amount comes first, then the input's. Both records are otherwise valid and need
  // no signatures, so the amounts alone decide.
  EXPECT_EQ(err.Text(), "utxo amount and input amount are not equal: 1 != 2");
}

// The time lock is checked against the host clock, bootstrapped or not: a
// lock time equal to the clock's second passes.
TEST_F(FxTest, TimeLock) {
  const Input in{{}};
  const Credential cred;
  struct Row {
    std::uint64_t locktime;
    bool bootstrapped;
    Error want;
  };
  for (const Row& row :
       {Row{kNow, false, Error()}, Row{kNow + 1, false, ErrTimelocked}, Row{kNow, true, Error()},
        Row{kNow + 1, true, ErrTimelocked}, Row{0, true, Error()}}) {
    SCOPED_TRACE(row.locktime);
    SCOPED_TRACE(row.bootstrapped);
    // A new Fx for each row, because Initialize does not clear the bootstrapped flag and a reused
    // one would carry it into later rows. Initialising repeatedly on the same host is fine, as
    // known kinds are tolerated.
    FxProbe fx;
    ASSERT_TRUE(Ok(fx.Initialize(&vm_)));
    if (row.bootstrapped) {
      ASSERT_TRUE(Ok(fx.Bootstrapped()));
    }
    OutputOwners owners;
    owners.Locktime = row.locktime;
    EXPECT_TRUE(IsErr(fx.VerifyPermission(&tx_, &in, &cred, &owners), row.want));
  }

  // The clock is read on every call.
  OutputOwners owners;
  owners.Locktime = kNow + 1;
  // Moves the clock one second forward, after fx_ was initialised. The lock time kNow + 1 was
  // refused in the loop and now passes, so the time cannot have been stored at initialisation.
  vm_.Clock().Set(std::chrono::system_clock::time_point(std::chrono::seconds(kNow + 1)));
  EXPECT_TRUE(Ok(fx_.VerifyPermission(&tx_, &in, &cred, &owners)));
}

TEST_F(FxTest, Signatures) {
  ASSERT_TRUE(Ok(fx_.Bootstrapped()));
  const ids::ShortID low = keys_.low.Address();
  const ids::ShortID high = keys_.high.Address();
  const Sig by_low = SignTx(keys_.low, tx_);
  const Sig by_high = SignTx(keys_.high, tx_);
  Sig bad_recovery_id = by_low;
  // The last of the 65 bytes is the recovery id, whose valid values are 0 to 3, so 4 is the first
  // one out of range.
  bad_recovery_id[64] = 4;
  const TestTx other_tx = MakeTx({9, 9, 9});

  struct Row {
    const char* name;
    std::uint32_t threshold;
    std::vector<ids::ShortID> addrs;
    std::vector<std::uint32_t> indices;
    std::vector<Sig> sigs;
    Error want;
    const TestTx* tx = nullptr;
  };
  // Signature i must come from addrs[indices[i]]. In the swapped row the first signature recovers
  // to high while addrs[0] is low, hence ErrWrongSig. A signature over other bytes can still be
  // recovered, but to an unrelated address, so it also ends in ErrWrongSig and not in a recovery
  // error.
  const std::vector<Row> rows = {
      {"two signers", 2, {low, high}, {0, 1}, {by_low, by_high}, Error()},
      {"signers swapped", 2, {low, high}, {0, 1}, {by_high, by_low}, ErrWrongSig},
      // The second index is looked at only after the first signature matched.
      {"second index out of range after a wrong first signature",
       2,
       {low, high},
       {0, 2},
       {by_high, by_high},
       ErrWrongSig},
      {"second index out of range",
       2,
       {low, high},
       {0, 2},
       {by_low, by_high},
       ErrInputOutputIndexOutOfBounds},
      {"all-zero signature", 1, {low}, {0}, {Sig{}}, secp256k1::ErrRecoverFailed},
      {"recovery id out of range",
       1,
       {low},
       {0},
       {bad_recovery_id},
       secp256k1::ErrInvalidRecoveryID},
      {"signature over other bytes", 1, {low}, {0}, {by_low}, ErrWrongSig, &other_tx},
      {"no owners, no signatures", 0, {}, {}, {}, Error()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Input in;
    in.SigIndices = row.indices;
    Credential cred;
    cred.Sigs = row.sigs;
    OutputOwners owners;
    owners.Threshold = row.threshold;
    owners.Addrs = row.addrs;
    // Rows that name no transaction use the fixture's, which is the one by_low and by_high were
    // made over.
    const Error err = fx_.VerifyPermission(row.tx != nullptr ? row.tx : &tx_, &in, &cred, &owners);
    EXPECT_TRUE(IsErr(err, row.want));
  }
}

TEST_F(FxTest, WrongSignatureNamesTheExpectedAddressFirst) {
  ASSERT_TRUE(Ok(fx_.Bootstrapped()));
  const Input in{{0}};
  Credential cred;
  cred.Sigs = {SignTx(keys_.low, tx_)};
  OutputOwners owners;
  owners.Threshold = 1;
  // The signature itself is valid, but this owner is not the signer's address. Two different
  // addresses are needed for the text to reveal their order.
  owners.Addrs = {ids::ShortEmpty};
  const Error err = fx_.VerifyPermission(&tx_, &in, &cred, &owners);
  EXPECT_TRUE(IsErr(err, ErrWrongSig));
  EXPECT_EQ(err.Text(), "wrong signature: expected signature from " + ids::ShortEmpty.String() +
                            " but got from " + keys_.low.Address().String());
}

TEST_F(FxTest, OnlySuccessfulRecoveriesAreCached) {
  ASSERT_TRUE(Ok(fx_.Bootstrapped()));
  const Input in{{0}};
  OutputOwners owners;
  owners.Threshold = 1;
  owners.Addrs = {keys_.low.Address()};

  Credential zero;
  zero.Sigs = {Sig{}};
  // The second pass shows that a failed recovery is neither stored nor turned into another answer.
  // In the loop below it shows that the same signature does not add a second entry.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(
        IsErr(fx_.VerifyPermission(&tx_, &in, &zero, &owners), secp256k1::ErrRecoverFailed));
    EXPECT_EQ(fx_.CacheLen(), 0);
  }

  Credential good;
  good.Sigs = {SignTx(keys_.low, tx_)};
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(Ok(fx_.VerifyPermission(&tx_, &in, &good, &owners)));
    EXPECT_EQ(fx_.CacheLen(), 1);
  }
}

TEST_F(FxTest, SignaturesAreExaminedOnlyOnceBootstrapped) {
  const Input in{{0}};
  Credential zero;
  zero.Sigs = {Sig{}};
  OutputOwners owners;
  owners.Threshold = 1;
  owners.Addrs = {keys_.low.Address()};
  // The same arguments are verified in three states: freshly initialised, after Bootstrapping()
  // and after Bootstrapped(). Only the state differs, so it alone explains why the last call is
  // refused.
  EXPECT_TRUE(Ok(fx_.VerifyPermission(&tx_, &in, &zero, &owners)));
  EXPECT_TRUE(Ok(fx_.Bootstrapping()));
  EXPECT_TRUE(Ok(fx_.VerifyPermission(&tx_, &in, &zero, &owners)));
  EXPECT_TRUE(Ok(fx_.Bootstrapped()));
  EXPECT_TRUE(IsErr(fx_.VerifyPermission(&tx_, &in, &zero, &owners), secp256k1::ErrRecoverFailed));
}

// A host that only bound itself with InitializeVM has no Fx cache; signatures
// are still checked, through the package-wide cache.
TEST(FxBindingTest, BoundWithoutCacheStillChecksSignatures) {
  TestVM vm;
  FxProbe fx;
  ASSERT_TRUE(Ok(fx.InitializeVM(&vm)));
  ASSERT_TRUE(Ok(fx.Bootstrapped()));
  // Makes sure the case under test is really reached: bootstrapped, so signatures are examined,
  // but without a cache in the Fx.
  ASSERT_FALSE(fx.HasCache());
  const Signers keys = Signers::Make();
  const TestTx tx = MakeTx();
  const Input in{{0}};
  Credential cred;
  cred.Sigs = {SignTx(keys.low, tx)};
  OutputOwners owners;
  owners.Threshold = 1;
  owners.Addrs = {keys.low.Address()};
  EXPECT_TRUE(Ok(fx.VerifyPermission(&tx, &in, &cred, &owners)));
  // The signature stays the same and the owner changes. This shows that the recovered address is
  // compared with the owner on this path too.
  owners.Addrs = {keys.high.Address()};
  EXPECT_TRUE(IsErr(fx.VerifyPermission(&tx, &in, &cred, &owners), ErrWrongSig));
}

TEST(FxBindingTest, UnboundFxAndAbsentRecordsAreAnsweredWithErrors) {
  const Fx unbound;
  const TestTx tx = MakeTx();
  const Input in;
  const Input descending{{1, 0}};
  const Credential cred;
  const OutputOwners owners;
  // The records are valid and need no signatures, so the missing host is the one thing left to
  // report.
  EXPECT_TRUE(IsErr(unbound.VerifyPermission(&tx, &in, &cred, &owners), errNotInitialized));

  TestVM vm;
  Fx fx;
  ASSERT_TRUE(Ok(fx.InitializeVM(&vm)));
  struct Row {
    const char* name;
    Error got;
    Error want;
  };
  // Calls VerifyCredentials and VerifySpend directly, without the kind checks in front, so null
  // pointers reach them. The last row passes null for everything and gets the output's error,
  // because a spend checks its output before anything else.
  for (const Row& row : {
           Row{"no tx", fx.VerifyCredentials(nullptr, &in, &cred, &owners), ErrWrongTxType},
           Row{"no input", fx.VerifyCredentials(&tx, nullptr, &cred, &owners), ErrNilInput},
           Row{"no credential", fx.VerifyCredentials(&tx, &in, nullptr, &owners), ErrNilCredential},
           Row{"no owners", fx.VerifyCredentials(&tx, &in, &cred, nullptr), ErrNilOutput},
           // The indices' order is the records' own check: it comes before
           // the binding is looked at.
           Row{"unbound, indices not ascending",
               unbound.VerifyCredentials(&tx, &descending, &cred, &owners),
               ErrInputIndicesNotSortedUnique},
           Row{"unbound, sorted indices", unbound.VerifyCredentials(&tx, &in, &cred, &owners),
               errNotInitialized},
           Row{"spend without tx", fx.VerifySpend(nullptr, nullptr, nullptr, nullptr),
               ErrNilOutput},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(IsErr(row.got, row.want));
  }
}

// When several arguments are wrong at once, the earlier check decides: kinds
// in argument order, then the records' structure in the documented order.
TEST_F(FxTest, FirstFailingCheckDecides) {
  const TransferInput tin{{{0}}, 1};
  const Input in{{0}};
  const Input unsorted{{1, 0}};
  const Credential cred;
  TransferOutput tout;
  tout.Amt = 1;
  tout.Threshold = 1;
  tout.Addrs = {ids::ShortEmpty};
  OutputOwners unspendable;
  // Two signatures are required but there is one address, so the owners can never be satisfied.
  unspendable.Threshold = 2;
  unspendable.Addrs = {ids::ShortEmpty};
  MintOperation bad_op;  // its mint input is not sorted
  bad_op.MintInput = unsorted;
  const MintOutput consumed;
  MintOutput unspendable_consumed;
  unspendable_consumed.Threshold = 1;

  struct Row {
    const char* name;
    Error got;
    Error want;
  };
  // Each row is wrong in more than one argument, and want is the error of the check that comes
  // first. In the last row the credential has no signature for the input's single index, yet the
  // owners' structure is what gets reported.
  const std::vector<Row> rows = {
      {"transfer: input kind before credential kind", fx_.VerifyTransfer(&tx_, &in, Any(), &tout),
       ErrWrongInputType},
      {"transfer: credential kind before output kind", fx_.VerifyTransfer(&tx_, &tin, Any(), &in),
       ErrWrongCredentialType},
      {"operation: operation kind before the number of outputs",
       fx_.VerifyOperation(&tx_, &tin, &cred, {}), ErrWrongOpType},
      {"operation: credential kind before the number of outputs",
       fx_.VerifyOperation(&tx_, &bad_op, Any(), {}), ErrWrongCredentialType},
      {"operation: operation before credential and consumed output",
       fx_.VerifyOperation(&tx_, &bad_op, Any::Null<Credential>(),
                           std::vector<Any>{&unspendable_consumed}),
       ErrInputIndicesNotSortedUnique},
      {"permission: input before credential and owners",
       fx_.VerifyPermission(&tx_, &unsorted, Any::Null<Credential>(), &unspendable),
       ErrInputIndicesNotSortedUnique},
      {"permission: credential before owners",
       fx_.VerifyPermission(&tx_, &in, Any::Null<Credential>(), &unspendable), ErrNilCredential},
      {"permission: owners last", fx_.VerifyPermission(&tx_, &in, &cred, &unspendable),
       ErrOutputUnspendable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(IsErr(row.got, row.want));
  }
}

TEST_F(FxTest, AmountsMustBeEqualEitherWay) {
  const Credential cred;
  // Covers both directions, since a check that refused just one of them would let value appear or
  // vanish: an output of 1 against an input of 2, then 2 against 1.
  for (const auto& [out_amt, in_amt] : {std::pair<std::uint64_t, std::uint64_t>{1, 2}, {2, 1}}) {
    const TransferInput in{{{}}, in_amt};
    TransferOutput out;
    out.Amt = out_amt;
    const Error err = fx_.VerifyTransfer(&tx_, &in, &cred, &out);
    EXPECT_TRUE(IsErr(err, ErrMismatchedAmounts));
    EXPECT_EQ(err.Text(), "utxo amount and input amount are not equal: " + std::to_string(out_amt) +
                              " != " + std::to_string(in_amt));
  }
}

// The counts are compared before the number of signatures: each row fails
// both, and the count error is the one reported.
TEST_F(FxTest, SignerCountsBeforeTheSignatureCount) {
  const OutputOwners one{.Locktime = 0, .Threshold = 1, .Addrs = {ids::ShortEmpty}};
  const Input two_indices{{0, 1}};
  Credential one_sig;
  one_sig.Sigs = {Sig{}};
  // Two indices exceed the threshold of 1, and the single signature does not match the two indices
  // either.
  EXPECT_TRUE(IsErr(fx_.VerifyCredentials(&tx_, &two_indices, &one_sig, &one), ErrTooManySigners));

  // Two signatures from one address would be refused as unspendable by the owners' own check.
  // VerifyCredentials does not run that check, so the call gets as far as comparing one index with
  // a threshold of 2.
  const OutputOwners two{.Locktime = 0, .Threshold = 2, .Addrs = {ids::ShortEmpty}};
  const Input one_index{{0}};
  Credential two_sigs;
  two_sigs.Sigs = {Sig{}, Sig{}};
  EXPECT_TRUE(IsErr(fx_.VerifyCredentials(&tx_, &one_index, &two_sigs, &two), ErrTooFewSigners));
}

// Called directly, with the order check of the input skipped, a repeated
// index would let one signer count twice.
TEST_F(FxTest, VerifyCredentialsRefusesIndicesThatAreNotStrictlyAscending) {
  ASSERT_TRUE(Ok(fx_.Bootstrapped()));
  const Sig by_low = SignTx(keys_.low, tx_);
  // With indices {0, 0} and two signatures by low, both would match the first address and together
  // reach the threshold of 2, although high never signed. Strictly ascending indices rule this
  // out.
  const OutputOwners owners{
      .Locktime = 0, .Threshold = 2, .Addrs = {keys_.low.Address(), keys_.high.Address()}};
  struct Row {
    const char* name;
    std::vector<std::uint32_t> indices;
    std::vector<Sig> sigs;
  };
  for (const Row& row : {
           Row{"one signer twice", {0, 0}, {by_low, by_low}},
           Row{"descending", {1, 0}, {by_low, by_low}},
           // The order is refused before any signature is recovered.
           Row{"repeated, unrecoverable signatures", {0, 0}, {Sig{}, Sig{}}},
       }) {
    SCOPED_TRACE(row.name);
    const Input in{row.indices};
    Credential cred;
    cred.Sigs = row.sigs;
    EXPECT_TRUE(
        IsErr(fx_.VerifyCredentials(&tx_, &in, &cred, &owners), ErrInputIndicesNotSortedUnique));
  }
}

// A transaction that counts how often its bytes are read.
class CountingTx final : public UnsignedTx {
 public:
  std::span<const std::uint8_t> Bytes() const override {
    // The counter is mutable because reading the bytes is a const operation. The returned span
    // points into this object and must not outlive it.
    ++reads;
    return bytes_;
  }
  mutable int reads = 0;

 private:
  std::vector<std::uint8_t> bytes_ = {0, 1, 2, 3, 4, 5};
};

TEST_F(FxTest, TransactionIsHashedOncePerCallAndOnlyWhenBootstrapped) {
  const CountingTx tx;
  const Input in{{0, 1}};
  Credential cred;
  cred.Sigs = {SignTx(keys_.low, tx_), SignTx(keys_.high, tx_)};
  const OutputOwners owners{
      .Locktime = 0, .Threshold = 2, .Addrs = {keys_.low.Address(), keys_.high.Address()}};
  EXPECT_TRUE(Ok(fx_.VerifyPermission(&tx, &in, &cred, &owners)));
  // Before bootstrapping no signature is examined, so no hash is needed and the bytes stay unread.
  EXPECT_EQ(tx.reads, 0);
  ASSERT_TRUE(Ok(fx_.Bootstrapped()));
  EXPECT_TRUE(Ok(fx_.VerifyPermission(&tx, &in, &cred, &owners)));
  // Two signatures are checked with a single read, so the hash is computed once and shared between
  // them. Hashing again for each signature would give 2.
  EXPECT_EQ(tx.reads, 1);
}

TEST_F(FxTest, InitializeCreatesACacheOf256Entries) {
  ASSERT_TRUE(Ok(fx_.Bootstrapped()));
  const Input in{{0}};
  const OutputOwners owners{.Locktime = 0, .Threshold = 1, .Addrs = {keys_.low.Address()}};
  // 20 times 14 gives 280 different two-byte transactions, 24 more than the cache holds. Each has
  // its own hash and signature and so needs its own entry.
  for (std::uint8_t i = 0; i < 20; ++i) {
    for (std::uint8_t j = 0; j < 14; ++j) {
      const TestTx tx = MakeTx({i, j});
      Credential cred;
      cred.Sigs = {SignTx(keys_.low, tx)};
      ASSERT_TRUE(Ok(fx_.VerifyPermission(&tx, &in, &cred, &owners)));
    }
  }
  // The cache splits its 256 entries between shards, so 280 distinct keys
  // fill it to its bound or close below.
  EXPECT_EQ(fx_.CacheSize(), 256);
  EXPECT_LE(fx_.CacheLen(), 256);
  // Keys do not spread evenly, so one shard may drop entries while another still has room. The
  // bound of 200 allows for that, yet a cache of half the size would fail it.
  EXPECT_GT(fx_.CacheLen(), 200);
}

}  // namespace
}  // namespace tev::secp256k1fx
