/*
 * Exercises the property Fx against an in-memory host: what Initialize registers and leaves bound,
 * which arguments VerifyOperation refuses and in what order, and how the Fx behaves behind the
 * interface it shares with the secp256k1 Fx. The fixtures hold records that verify as they stand,
 * so a test can spoil one part and attribute the refusal to it. Signatures are examined only once
 * Bootstrapped has been called. FxVerifyTest therefore leaves that call to the tests that need it,
 * while ExtensionListTest makes it for both extensions during set-up.
 */
#include "tev/vms/propertyfx/fx.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "tev/codec/errors.h"
#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/registry.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/log/structured_logger.h"
#include "tev/log/test_sink.h"
#include "tev/reflect/any.h"
#include "tev/utils/wrappers/packer.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/extension.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/suite/fixed_data.h"
#include "tev/vms/secp256k1fx/test_vm.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::propertyfx {
namespace {

using secp256k1fx::suite::addr;
using secp256k1fx::suite::sig2Bytes;
using secp256k1fx::suite::sigBytes;
using secp256k1fx::suite::txBytes;

// A host with a fresh linear codec, the discarding logger and the system
// clock.
std::unique_ptr<secp256k1fx::TestVM> NewHost(
    std::shared_ptr<linearcodec::LinearCodec> codec = linearcodec::NewDefault()) {
  auto vm = std::make_unique<secp256k1fx::TestVM>();
  // The parameter is this function's own copy of the shared pointer, so a test that passed its
  // codec still holds the registry the host writes to and can read the type IDs back.
  vm->Codec = std::move(codec);
  vm->Log = log::NewNoOpLogger();
  return vm;
}

// The type ID `codec` writes in front of a value of type `*T`.
template <class T>
std::vector<std::uint8_t> PrefixOf(const linearcodec::LinearCodec& codec) {
  wrappers::Packer p;
  p.MaxSize = 16;
  // An Error converts to true when it holds a failure, so EXPECT_FALSE means success here and in
  // the tests below. The lookup uses `T*` because the kinds are registered as pointers.
  EXPECT_FALSE(codec.PackPrefix(p, reflect::TypeOf<T*>()));
  return p.Bytes;
}

// Type IDs are four big-endian bytes handed out in registration order, so on a fresh codec the
// first kind gets 0 and the fifth gets 4. Reordering the registrations in Initialize would change
// the bytes written in front of each kind that moved.
void ExpectPropertyIDs(const linearcodec::LinearCodec& codec) {
  EXPECT_EQ(PrefixOf<MintOutput>(codec), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(PrefixOf<OwnedOutput>(codec), (std::vector<std::uint8_t>{0, 0, 0, 1}));
  EXPECT_EQ(PrefixOf<MintOperation>(codec), (std::vector<std::uint8_t>{0, 0, 0, 2}));
  EXPECT_EQ(PrefixOf<BurnOperation>(codec), (std::vector<std::uint8_t>{0, 0, 0, 3}));
  EXPECT_EQ(PrefixOf<Credential>(codec), (std::vector<std::uint8_t>{0, 0, 0, 4}));
}

TEST(FxInitializeTest, RegistersTheFiveKindsInOrderOnAFreshRegistry) {
  const auto codec = linearcodec::NewDefault();
  const auto vm = NewHost(codec);
  Fx fx;
  ASSERT_FALSE(fx.Initialize(vm.get()));
  EXPECT_EQ(fx.VM(), vm.get());
  ExpectPropertyIDs(*codec);
}

TEST(FxInitializeTest, WritesItsDebugMessage) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  auto platform = std::make_shared<spdlog::logger>("propertyfx-test", sink);
  // A spdlog logger starts at the info level, which would drop the debug message before it reached
  // the sink.
  platform->set_level(spdlog::level::trace);
  const auto vm = NewHost();
  vm->Log = log::NewStructuredLogger(platform);
  Fx fx;
  ASSERT_FALSE(fx.Initialize(vm.get()));
  platform->flush();
  EXPECT_NE(out.str().find("initializing nft fx"), std::string::npos) << out.str();
}

TEST(FxInitializeTest, TheDebugMessageIsTheOnlyRecordAndCarriesNoField) {
  auto sink = std::make_shared<log::CaptureSink>();
  auto platform = std::make_shared<spdlog::logger>("host", sink);
  platform->set_level(spdlog::level::trace);
  const auto vm = NewHost();
  vm->Log = log::NewStructuredLogger(platform);
  Fx fx;
  ASSERT_FALSE(fx.Initialize(vm.get()));
  const auto records = sink->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "initializing nft fx");
  EXPECT_EQ(records[0].level, level::Debug);
  // The expected value is an engaged optional holding an empty list, which does not compare equal
  // to an absent one.
  EXPECT_EQ(records[0].fields, std::optional<std::vector<log::Field>>(std::vector<log::Field>{}));
}

// Initialize creates the recovery cache; binding the host alone does not. (Its
// size is the secp256k1 Fx's `defaultCacheSize`, pinned by that Fx's tests;
// the property Fx keeps its cache private.)
TEST(FxInitializeTest, CreatesARecoveryCache) {
  const auto vm = NewHost();
  Fx initialized;
  ASSERT_FALSE(initialized.Initialize(vm.get()));
  Fx bound;
  // InitializeVM binds the host without creating the cache, so the two objects differ in that one
  // respect.
  ASSERT_FALSE(bound.InitializeVM(vm.get()));
  EXPECT_EQ(initialized.VM(), bound.VM());
  // Same host, same flag: only the cache tells them apart.
  EXPECT_FALSE(initialized == bound);
}

// The other tests match these errors through errors::Is, so a changed wording would be noticed
// only here.
TEST(FxErrorsTest, Texts) {
  const std::pair<const errors::Sentinel*, std::string_view> rows[] = {
      {&errWrongTxType, "wrong tx type"},
      {&errWrongUTXOType, "wrong utxo type"},
      {&errWrongOperationType, "wrong operation type"},
      {&errWrongCredentialType, "wrong credential type"},
      {&errWrongNumberOfUTXOs, "wrong number of UTXOs for the operation"},
      {&errWrongMintOutput, "wrong mint output provided"},
      {&errCantTransfer, "cant transfer with this fx"},
      {&errNilMintOperation, "nil mint operation"},
  };
  for (const auto& [sentinel, text] : rows) EXPECT_EQ(Error(*sentinel).Text(), text);
}

TEST(FxInitializeTest, NoHostChangesNothing) {
  Fx fx;
  EXPECT_TRUE(errors::Is(fx.Initialize(nullptr), secp256k1fx::ErrWrongVMType));
  // Equality with a default Fx covers the bound host and the recovery cache, so the refusal has to
  // come before either is set.
  EXPECT_TRUE(fx == Fx{});
}

TEST(FxInitializeTest, DuplicateRegistrationsAreAllReportedAndTheHostStaysBound) {
  const auto codec = linearcodec::NewDefault();
  const auto first = NewHost(codec);
  const auto second = NewHost(codec);

  Fx fx;
  ASSERT_FALSE(fx.Initialize(first.get()));
  // Both hosts share one codec, so all five kinds are already taken. Initialize does not stop at
  // the first duplicate: it tries every kind, joins the five errors and keeps the second host
  // bound.
  const Error again = fx.Initialize(second.get());
  ASSERT_TRUE(again);
  ASSERT_EQ(again.Causes().size(), 5u) << again;
  // The joined text is the causes' texts in order, with a newline between neighbours and none at
  // either end.
  std::string want_text;
  for (const Error& cause : again.Causes()) {
    EXPECT_TRUE(errors::Is(cause, codec::ErrDuplicateType)) << cause;
    if (!want_text.empty()) want_text += '\n';
    want_text += cause.Text();
  }
  EXPECT_EQ(again.Text(), want_text);
  EXPECT_EQ(fx.VM(), second.get());
  // The failed attempts must not have moved or replaced any ID given out by the first call.
  ExpectPropertyIDs(*codec);

  // A second Fx on the same registry fails alike but is bound and usable.
  Fx other;
  EXPECT_TRUE(errors::Is(other.Initialize(second.get()), codec::ErrDuplicateType));
  EXPECT_EQ(other.VM(), second.get());
  EXPECT_FALSE(other == Fx{});
}

// A registry that answers each registration with the next of a fixed list of
// results and records the kinds it was asked for.
class ScriptedRegistry final : public codec::Registry {
 public:
  explicit ScriptedRegistry(std::vector<Error> results) : results_(std::move(results)) {}

  Error RegisterType(const reflect::Any& value) override {
    // The name is recorded before the answer is chosen, so a refused registration is listed too.
    // With results {a, {}, b}, the third call finds `at` equal to 2 and gets b, while a fourth
    // runs past the list and succeeds.
    names.emplace_back(value.type()->name);
    const std::size_t at = names.size() - 1;
    return at < results_.size() ? results_[at] : Error{};
  }

  // Type names in call order, such as "*propertyfx.MintOutput"; the star shows that a pointer was
  // registered.
  std::vector<std::string> names;

 private:
  std::vector<Error> results_;
};

TEST(FxInitializeTest, EveryFailedRegistrationIsJoinedInOrder) {
  const Error a = errors::New("first");
  const Error b = errors::New("third");
  const Error c = errors::New("fifth");
  // Failures on calls one, three and five, with successes between them, show that a failure does
  // not end the sequence and that a success adds nothing to the joined error.
  auto registry = std::make_shared<ScriptedRegistry>(std::vector<Error>{a, {}, b, {}, c});
  secp256k1fx::TestVM vm;
  vm.Codec = registry;

  Fx fx;
  const Error err = fx.Initialize(&vm);
  EXPECT_EQ(registry->names,
            (std::vector<std::string>{"*propertyfx.MintOutput", "*propertyfx.OwnedOutput",
                                      "*propertyfx.MintOperation", "*propertyfx.BurnOperation",
                                      "*propertyfx.Credential"}));
  EXPECT_EQ(err.Text(), "first\nthird\nfifth");
  ASSERT_EQ(err.Causes().size(), 3u);
  // Identity, unlike text, shows that each cause is the very error the registry returned.
  EXPECT_EQ(err.Causes()[0].Identity(), a.Identity());
  EXPECT_EQ(err.Causes()[1].Identity(), b.Identity());
  EXPECT_EQ(err.Causes()[2].Identity(), c.Identity());
  EXPECT_EQ(fx.VM(), &vm);
}

TEST(FxInitializeTest, ASingleJoinedFailureIsReturnedItself) {
  // This failure is itself a join of two errors, so wrapping it in another join would give the
  // result a different identity. The plain error beside it covers the ordinary case.
  const Error inner = errors::Join({errors::New("x"), errors::New("y")});
  const Error plain = errors::New("z");
  for (const Error& failure : {inner, plain}) {
    secp256k1fx::TestVM vm;
    // Of the five registrations only the third fails, which leaves Initialize a single error to
    // join.
    vm.Codec = std::make_shared<ScriptedRegistry>(std::vector<Error>{{}, {}, failure});
    Fx fx;
    const Error err = fx.Initialize(&vm);
    EXPECT_TRUE(errors::Is(err, failure));
    EXPECT_EQ(err.Text(), failure.Text());
    if (failure.Identity() == inner.Identity()) {
      EXPECT_EQ(err.Identity(), inner.Identity());
    }
  }
}

TEST(FxInitializeTest, HostWithoutRegistryIsReportedAfterBinding) {
  secp256k1fx::TestVM vm;
  Fx fx;
  EXPECT_TRUE(errors::Is(fx.Initialize(&vm), secp256k1fx::errNilCodecRegistry));
  // The host stays bound although the call failed, unlike the null host, which leaves the Fx
  // untouched.
  EXPECT_EQ(fx.VM(), &vm);
}

// Lock time 0, threshold 1, the one address `addr`.
template <class Output>
Output OwnedByAddr() {
  // Locktime keeps its default of 0, so the clock never holds the output back. Any output type
  // with the owners' fields can be used, from either extension.
  Output out;
  out.Threshold = 1;
  out.Addrs = {addr};
  return out;
}

// Holds one valid mint and one valid burn, each with the output it consumes, and one credential
// that fits both. The Fx is initialised but not bootstrapped, so structure, signer counts and lock
// times are checked while signatures are not.
class FxVerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vm_ = NewHost();
    ASSERT_FALSE(fx_.Initialize(vm_.get()));
    // The signature in `cred_` was made over these bytes; with others, the tests that check who
    // signed would fail.
    tx_.UnsignedBytes.assign(txBytes.begin(), txBytes.end());
    // Index 0 selects the single address of the consumed output, and the credential carries one
    // signature to match it.
    mint_.MintInput.SigIndices = {0};
    // These owners must equal those of `mint_utxo_`, or the mint is refused with
    // errWrongMintOutput.
    mint_.MintOutput = OwnedByAddr<MintOutput>();
    burn_.SigIndices = {0};
    cred_.Sigs = {sigBytes};
  }

  // Passes exactly one consumed output, so the count check is met and the test reaches the checks
  // behind it.
  Error Verify(const reflect::Any& op, const reflect::Any& cred, const reflect::Any& utxo) const {
    const reflect::Any utxos[] = {utxo};
    return fx_.VerifyOperation(&tx_, op, cred, utxos);
  }

  // The Fx refers to this host. Members are destroyed in reverse order of declaration, so
  // declaring the host first keeps it alive for as long as `fx_`.
  std::unique_ptr<secp256k1fx::TestVM> vm_;
  Fx fx_;
  secp256k1fx::TestTx tx_;
  MintOperation mint_;
  BurnOperation burn_;
  Credential cred_;
  const MintOutput mint_utxo_ = OwnedByAddr<MintOutput>();
  const OwnedOutput owned_utxo_ = OwnedByAddr<OwnedOutput>();
};

TEST_F(FxVerifyTest, BootstrappedFxChecksWhoSigned) {
  ASSERT_FALSE(fx_.Bootstrapping());
  ASSERT_FALSE(fx_.Bootstrapped());
  Credential other;
  // A signature that does not belong to `addr`. The records are otherwise those that pass with
  // `cred_`, so ErrWrongSig can only come from the signer.
  other.Sigs = {sig2Bytes};

  EXPECT_FALSE(Verify(&mint_, &cred_, &mint_utxo_));
  EXPECT_FALSE(Verify(&burn_, &cred_, &owned_utxo_));
  EXPECT_TRUE(errors::Is(Verify(&mint_, &other, &mint_utxo_), secp256k1fx::ErrWrongSig));
  EXPECT_TRUE(errors::Is(Verify(&burn_, &other, &owned_utxo_), secp256k1fx::ErrWrongSig));
}

TEST_F(FxVerifyTest, NotBootstrappedFxExaminesNoSignature) {
  Credential zero;
  // One value-initialised signature keeps the count equal to the one index, so only the
  // signature's content is wrong. Acceptance shows that the content is not looked at before
  // Bootstrapped.
  zero.Sigs.resize(1);
  EXPECT_FALSE(Verify(&mint_, &zero, &mint_utxo_));
  EXPECT_FALSE(Verify(&burn_, &zero, &owned_utxo_));
}

// A kind is the exact type, including whether the record is held by pointer. A secp256k1 record of
// the same shape is refused, and so is a property record passed by value.
TEST_F(FxVerifyTest, KindsAreCheckedExactly) {
  const secp256k1fx::Credential secp_cred{cred_.Sigs};
  secp256k1fx::MintOperation secp_mint;
  secp_mint.MintInput.SigIndices = {0};
  const auto secp_mint_utxo = OwnedByAddr<secp256k1fx::MintOutput>();

  struct Row {
    const char* name;
    reflect::Any op, cred, utxo;
    Error want;
  };
  const Row rows[] = {
      {"secp256k1 credential", &mint_, &secp_cred, &mint_utxo_, errWrongCredentialType},
      {"credential by value", &mint_, reflect::Any::Of(cred_), &mint_utxo_, errWrongCredentialType},
      {"secp256k1 mint operation", &secp_mint, &cred_, &mint_utxo_, errWrongOperationType},
      {"secp256k1 mint output consumed by a mint", &mint_, &cred_, &secp_mint_utxo,
       errWrongUTXOType},
      {"owned output consumed by a mint", &mint_, &cred_, &owned_utxo_, errWrongUTXOType},
      {"mint output consumed by a burn", &burn_, &cred_, &mint_utxo_, errWrongUTXOType},
      {"mint output by value", &mint_, &cred_, reflect::Any::Of(mint_utxo_), errWrongUTXOType},
  };
  for (const Row& row : rows) {
    const Error err = Verify(row.op, row.cred, row.utxo);
    EXPECT_TRUE(errors::Is(err, row.want)) << row.name << ": " << err;
  }
}

// `Any::Null<T>()` carries the type `*T` with a null pointer, so it passes the kind check and the
// error comes from the record's own check. An empty Any has no kind and gets a wrong-type error
// instead.
TEST_F(FxVerifyTest, RecordsOfTheRightKindThatReferToNothingGiveTheirNilErrors) {
  struct Row {
    const char* name;
    reflect::Any op, cred, utxo;
    Error want;
  };
  const Row rows[] = {
      {"mint operation", reflect::Any::Null<MintOperation>(), &cred_, &mint_utxo_,
       errNilMintOperation},
      {"burn operation", reflect::Any::Null<BurnOperation>(), &cred_, &owned_utxo_,
       secp256k1fx::ErrNilInput},
      {"credential of a mint", &mint_, reflect::Any::Null<Credential>(), &mint_utxo_,
       secp256k1fx::ErrNilCredential},
      {"credential of a burn", &burn_, reflect::Any::Null<Credential>(), &owned_utxo_,
       secp256k1fx::ErrNilCredential},
      {"consumed mint output", &mint_, &cred_, reflect::Any::Null<MintOutput>(),
       secp256k1fx::ErrNilOutput},
      {"consumed owned output", &burn_, &cred_, reflect::Any::Null<OwnedOutput>(),
       secp256k1fx::ErrNilOutput},
  };
  for (const Row& row : rows) {
    const Error err = Verify(row.op, row.cred, row.utxo);
    EXPECT_TRUE(errors::Is(err, row.want)) << row.name << ": " << err;
  }
}

TEST_F(FxVerifyTest, ArgumentChecksComeInOrder) {
  // An empty Any matches no kind, so it is wrong as soon as it is examined. With several wrong
  // arguments in one call, the error returned tells which was examined first.
  const reflect::Any none;
  const reflect::Any two[] = {&mint_utxo_, &mint_utxo_};
  // Without a transaction nothing else is looked at.
  EXPECT_TRUE(errors::Is(fx_.VerifyOperation(nullptr, none, none, {}), errWrongTxType));
  // The count of consumed outputs before the credential and the operation.
  EXPECT_TRUE(errors::Is(fx_.VerifyOperation(&tx_, none, none, two), errWrongNumberOfUTXOs));
  // No consumed output is refused like two: the operation takes exactly one.
  EXPECT_TRUE(errors::Is(fx_.VerifyOperation(&tx_, none, none, {}), errWrongNumberOfUTXOs));
  // The credential before the operation.
  EXPECT_TRUE(errors::Is(Verify(none, none, &mint_utxo_), errWrongCredentialType));
  // The consumed output's kind before the operation's structure.
  mint_.MintInput.SigIndices = {1, 0};
  // The indices {1, 0} are unsorted and would fail the operation's own check, so errWrongUTXOType
  // shows that the kind was checked before it. They stay in place for the last expectation.
  EXPECT_TRUE(errors::Is(Verify(&mint_, &cred_, none), errWrongUTXOType));
  // The operation's structure before the credential's and the consumed output's.
  EXPECT_TRUE(
      errors::Is(Verify(&mint_, reflect::Any::Null<Credential>(), reflect::Any::Null<MintOutput>()),
                 secp256k1fx::ErrInputIndicesNotSortedUnique));
}

// With the operation, the credential and the consumed output all wrong, the
// operation's error decides, then the credential's, then the output's, for
// burns and mints alike; a consumed output that cannot be spent is refused.
TEST_F(FxVerifyTest, StructuralChecksRunInOrder) {
  // A threshold of 2 with one address can never be met, which makes the output unspendable.
  OwnedOutput unspendable_owned;
  unspendable_owned.Threshold = 2;
  unspendable_owned.Addrs = {addr};
  MintOutput unspendable_mint;
  unspendable_mint.Threshold = 2;
  unspendable_mint.Addrs = {addr};
  BurnOperation unsorted_burn;
  unsorted_burn.SigIndices = {1, 0};
  // Copied from the valid mint so that only the order of its indices is wrong.
  MintOperation unsorted_mint = mint_;
  unsorted_mint.MintInput.SigIndices = {1, 0};
  const reflect::Any no_cred = reflect::Any::Null<Credential>();

  struct Row {
    const char* name;
    reflect::Any op, cred, utxo;
    Error want;
  };
  // Each group of three rows starts with all three faults and repairs one per row, so the expected
  // error moves on from the operation to the credential and then to the consumed output.
  const Row rows[] = {
      {"burn: operation first", &unsorted_burn, no_cred, &unspendable_owned,
       secp256k1fx::ErrInputIndicesNotSortedUnique},
      {"burn: credential second", &burn_, no_cred, &unspendable_owned,
       secp256k1fx::ErrNilCredential},
      {"burn: consumed output last", &burn_, &cred_, &unspendable_owned,
       secp256k1fx::ErrOutputUnspendable},
      {"mint: operation first", &unsorted_mint, no_cred, &unspendable_mint,
       secp256k1fx::ErrInputIndicesNotSortedUnique},
      {"mint: credential before consumed output", &mint_, no_cred, &unspendable_mint,
       secp256k1fx::ErrNilCredential},
      {"mint: consumed output last", &mint_, &cred_, &unspendable_mint,
       secp256k1fx::ErrOutputUnspendable},
  };
  for (const Row& row : rows) {
    const Error err = Verify(row.op, row.cred, row.utxo);
    EXPECT_TRUE(errors::Is(err, row.want)) << row.name << ": " << err;
  }
}

TEST_F(FxVerifyTest, CredentialErrorsPassThroughUnchanged) {
  // Signers are counted against the consumed owners: an input with no
  // indices is short of the consumed output's threshold of 1.
  mint_.MintInput.SigIndices = {};
  // The fixture is not bootstrapped, so this and the lock time checks below apply even while
  // signatures are skipped.
  EXPECT_TRUE(errors::Is(Verify(&mint_, &cred_, &mint_utxo_), secp256k1fx::ErrTooFewSigners));
  burn_.SigIndices = {};
  EXPECT_TRUE(errors::Is(Verify(&burn_, &cred_, &owned_utxo_), secp256k1fx::ErrTooFewSigners));

  // The consumed owners' lock time is compared with the host clock.
  vm_->Clk.Set(std::chrono::system_clock::time_point{std::chrono::seconds{100}});
  MintOutput locked = OwnedByAddr<MintOutput>();
  // The clock stands at 100 seconds, so a lock time of 101 is still one second away.
  locked.Locktime = 101;
  // Restores the index removed above; without it the signer count would also be wrong.
  mint_.MintInput.SigIndices = {0};
  // The produced output takes the same lock time, because a mint must repeat the consumed owners
  // and a difference would be a second fault.
  mint_.MintOutput = locked;
  EXPECT_TRUE(errors::Is(Verify(&mint_, &cred_, &locked), secp256k1fx::ErrTimelocked));
  OwnedOutput owned_locked = OwnedByAddr<OwnedOutput>();
  owned_locked.Locktime = 101;
  burn_.SigIndices = {0};
  EXPECT_TRUE(errors::Is(Verify(&burn_, &cred_, &owned_locked), secp256k1fx::ErrTimelocked));
}

TEST_F(FxVerifyTest, MintMustCarryTheConsumedOwnersForward) {
  // Same addresses and threshold, different lock time.
  mint_.MintOutput.Locktime = 1;
  // The lock times are 1 and 0 while threshold and addresses agree, so the comparison has to cover
  // the lock time as well.
  EXPECT_TRUE(errors::Is(Verify(&mint_, &cred_, &mint_utxo_), errWrongMintOutput));
  // The produced owned output is free to have other owners.
  mint_.MintOutput.Locktime = 0;
  // One address with a threshold of 1 keeps this output valid by its own check, so the test
  // depends only on its owners differing from the consumed ones.
  mint_.OwnedOutput.Threshold = 1;
  mint_.OwnedOutput.Addrs = {ids::ShortEmpty};
  EXPECT_FALSE(Verify(&mint_, &cred_, &mint_utxo_));
}

TEST_F(FxVerifyTest, TransfersAreRefusedWhateverTheArguments) {
  secp256k1fx::TransferInput in;
  in.Amt = 1;
  in.SigIndices = {0};
  secp256k1fx::TransferOutput out;
  out.Amt = 1;
  out.Threshold = 1;
  out.Addrs = {addr};
  const secp256k1fx::Credential secp_cred{cred_.Sigs};
  // The secp256k1 records form a complete transfer of the shape that ExtensionListTest sees
  // accepted by the secp256k1 Fx. The next call shows that the property kinds are refused in the
  // same way.
  EXPECT_TRUE(errors::Is(fx_.VerifyTransfer(&tx_, &in, &secp_cred, &out), errCantTransfer));
  EXPECT_TRUE(errors::Is(fx_.VerifyTransfer(&tx_, &burn_, &cred_, &owned_utxo_), errCantTransfer));
}

// A host reaches a property Fx through the interface every extension offers,
// never as a secp256k1 Fx: the typed secp256k1 entry points are not on it.
template <class T>
concept OffersVerifySpend =
    requires(const T& fx) { fx.VerifySpend(nullptr, nullptr, nullptr, nullptr); };
// A requires-expression only asks whether the call would compile; it is never run, so the null
// arguments are not used.
template <class T>
concept OffersVerifyPermission =
    requires(const T& fx, const reflect::Any& a) { fx.VerifyPermission(nullptr, a, a, a); };
static_assert(std::is_base_of_v<secp256k1fx::Extension, Fx>);
static_assert(!std::is_base_of_v<secp256k1fx::Fx, Fx>);
// The pointer and reference checks cover implicit conversions, including one through a conversion
// operator, which the base class check would not see.
static_assert(!std::is_convertible_v<Fx*, secp256k1fx::Fx*>);
static_assert(!std::is_convertible_v<Fx&, secp256k1fx::Fx&>);
// The positive half guards the concept itself. If the call inside it were misspelled, it would be
// false for every type, the negative half would hold for no reason, and the secp256k1 half would
// stop the build.
static_assert(!OffersVerifySpend<Fx> && OffersVerifySpend<secp256k1fx::Fx>);
static_assert(!OffersVerifyPermission<Fx> && OffersVerifyPermission<secp256k1fx::Fx>);

// One host loads both extensions and keeps them in one list of handles.
class ExtensionListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vm_ = NewHost(codec_);
    // The order matters to the tests: the secp256k1 Fx is `extensions_[0]` and takes type IDs 0 to
    // 4, and the property Fx is `extensions_[1]` and takes 5 to 9.
    extensions_.push_back(secp256k1fx::Factory{}.New());
    extensions_.push_back(Factory{}.New());
    for (const auto& fx : extensions_) {
      ASSERT_FALSE(fx->Initialize(vm_.get()));
      ASSERT_FALSE(fx->Bootstrapping());
      ASSERT_FALSE(fx->Bootstrapped());
    }
    tx_.UnsignedBytes.assign(txBytes.begin(), txBytes.end());
    // Input and output both carry the amount 1, and index 0 points at the one owner, whose
    // signature is in `cred_`. The secp256k1 Fx accepts this transfer as it stands.
    in_.Amt = 1;
    in_.SigIndices = {0};
    out_.Amt = 1;
    out_.Threshold = 1;
    out_.Addrs = {addr};
    cred_.Sigs = {sigBytes};
  }

  std::shared_ptr<linearcodec::LinearCodec> codec_ = linearcodec::NewDefault();
  // Declared before `extensions_` so that it is destroyed after the extensions bound to it.
  std::unique_ptr<secp256k1fx::TestVM> vm_;
  std::vector<std::unique_ptr<secp256k1fx::Extension>> extensions_;
  secp256k1fx::TestTx tx_;
  secp256k1fx::TransferInput in_;
  secp256k1fx::TransferOutput out_;
  secp256k1fx::Credential cred_;
};

TEST(FactoryTest, BothFactoriesMakeZeroValuedExtensions) {
  const auto secp_made = secp256k1fx::Factory{}.New();
  // The cast checks the concrete type behind the handle and makes its equality available. Equality
  // with a default object shows that New binds no host, so Initialize remains the caller's step.
  const auto* secp = dynamic_cast<const secp256k1fx::Fx*>(secp_made.get());
  ASSERT_NE(secp, nullptr);
  EXPECT_TRUE(*secp == secp256k1fx::Fx{});
  const auto made = Factory{}.New();
  const auto* property = dynamic_cast<const Fx*>(made.get());
  ASSERT_NE(property, nullptr);
  EXPECT_TRUE(*property == Fx{});
}

TEST_F(ExtensionListTest, APropertyFxThroughTheInterfaceRefusesAValidTransfer) {
  // The same signed transfer: the secp256k1 Fx accepts it, the property Fx
  // refuses it, both reached through the same kind of handle.
  EXPECT_FALSE(extensions_[0]->VerifyTransfer(&tx_, &in_, &cred_, &out_));
  EXPECT_TRUE(
      errors::Is(extensions_[1]->VerifyTransfer(&tx_, &in_, &cred_, &out_), errCantTransfer));
}

TEST_F(ExtensionListTest, EachExtensionRegistersItsOwnKindsThroughTheInterface) {
  // The secp256k1 kinds came first (IDs 0 to 4), then the property kinds.
  wrappers::Packer p;
  p.MaxSize = 16;
  ASSERT_FALSE(codec_->PackPrefix(p, reflect::TypeOf<secp256k1fx::TransferInput*>()));
  ASSERT_FALSE(codec_->PackPrefix(p, reflect::TypeOf<MintOutput*>()));
  ASSERT_FALSE(codec_->PackPrefix(p, reflect::TypeOf<Credential*>()));
  // The three calls append to one packer: the first secp256k1 kind has ID 0, the first property
  // kind 5 and the last property kind 9. Together they take 12 of the 16 bytes allowed.
  EXPECT_EQ(p.Bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 9}));
}

TEST_F(ExtensionListTest, OperationsGoToTheExtensionThatKnowsTheirKind) {
  MintOperation mint;
  mint.MintInput.SigIndices = {0};
  mint.MintOutput = OwnedByAddr<MintOutput>();
  const MintOutput consumed = OwnedByAddr<MintOutput>();
  // This property credential hides the fixture's `cred_`, which is of the secp256k1 kind and would
  // be refused here.
  Credential cred;
  cred.Sigs = {sigBytes};
  const reflect::Any utxos[] = {&consumed};
  // The arguments are the same in both calls, so the differing results depend only on which
  // extension receives them.
  EXPECT_FALSE(extensions_[1]->VerifyOperation(&tx_, &mint, &cred, utxos));
  EXPECT_TRUE(errors::Is(extensions_[0]->VerifyOperation(&tx_, &mint, &cred, utxos),
                         secp256k1fx::ErrWrongOpType));
}

TEST_F(FxVerifyTest, VerificationsRunConcurrently) {
  // Without this call no signature would be examined, and the ErrWrongSig expectation in the
  // threads would fail.
  ASSERT_FALSE(fx_.Bootstrapped());
  Credential other;
  other.Sigs = {sig2Bytes};
  // The threads only count unexpected results, and the total is asserted once they have finished.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (Verify(&mint_, &cred_, &mint_utxo_)) ++wrong;
        if (Verify(&burn_, &cred_, &owned_utxo_)) ++wrong;
        // Mixing a wrong signature with a good one over the same records would reveal a shared
        // cache that answered for the wrong signature.
        if (!errors::Is(Verify(&mint_, &other, &mint_utxo_), secp256k1fx::ErrWrongSig)) ++wrong;
      }
    });
  }
  // Joining comes before the total is read, and before the locals captured by reference go away.
  // Destroying a thread that is still joinable would end the program.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tev::propertyfx
