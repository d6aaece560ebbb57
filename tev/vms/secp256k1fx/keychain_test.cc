/*
 * Exercises the keychain with freshly generated keys: adding, looking up, matching, spending,
 * listing and signing. Because the keys are random, a test that needs a known owner order takes
 * them from SortedKeys and turns them into an owner list with Owners. Expected results are then
 * given as owner positions and as the key objects themselves, compared by pointer. The last two
 * tests go the whole way, from Spend through signing to VerifyTransfer on an Fx.
 */
#include "tev/vms/secp256k1fx/keychain.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/log/structured_logger.h"
#include "tev/reflect/any.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/test_vm.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::secp256k1fx {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

KeyRef MakeKey() {
  auto key = secp256k1::NewPrivateKey();
  EXPECT_TRUE(key.has_value());
  return std::make_shared<const secp256k1::PrivateKey>(std::move(*key));
}

// Keys whose native addresses ascend in byte order, so owner lists built from
// them in this order are valid.
std::vector<KeyRef> SortedKeys(std::size_t n) {
  std::vector<KeyRef> keys;
  keys.reserve(n);
  for (std::size_t i = 0; i < n; ++i) keys.push_back(MakeKey());
  std::sort(keys.begin(), keys.end(), [](const KeyRef& a, const KeyRef& b) {
    return a->Address().Compare(b->Address()) < 0;
  });
  return keys;
}

OutputOwners Owners(std::uint64_t locktime, std::uint32_t threshold,
                    const std::vector<KeyRef>& owners) {
  OutputOwners out;
  out.Locktime = locktime;
  out.Threshold = threshold;
  // The order is kept as given, so callers who need a valid owner list must pass sorted keys.
  for (const KeyRef& key : owners) out.Addrs.push_back(key->Address());
  return out;
}

TEST(KeychainTest, AddingAKeyTwiceKeepsTheFirstObject) {
  const KeyRef key = MakeKey();
  // A second object with the same secret: same addresses, different identity.
  auto same_bytes = secp256k1::ToPrivateKey(key->Bytes());
  ASSERT_TRUE(same_bytes.has_value());
  const KeyRef twin = std::make_shared<const secp256k1::PrivateKey>(std::move(*same_bytes));

  // The same object is given twice here and an equal one with its own identity follows, so both
  // kinds of repeat are covered.
  const auto kc = NewKeychain(key, key);
  kc->Add(twin);

  ASSERT_EQ(kc->Keys.size(), 1U);
  // Compares shared pointers, so finding twin here would fail even though its bytes are the same.
  EXPECT_EQ(kc->Keys[0], key);
  EXPECT_EQ(kc->Addrs.Len(), 1U);
  EXPECT_EQ(kc->EthAddrs.Len(), 1U);
  EXPECT_TRUE(kc->Addrs.Contains(key->Address()));
  EXPECT_TRUE(kc->EthAddrs.Contains(secp256k1::PubkeyToAddress(key->PublicKey())));
}

}  // namespace

// Gives the tests a view of the private Ethereum-style map. The unnamed namespace is closed around
// it: inside, this would be a different type from the one Keychain befriends.
struct KeychainPeer {
  static const auto& EthIndex(const Keychain& kc) { return kc.ethAddrToKeyIndex; }
};

namespace {

// Each held key's Ethereum-style address maps to its position, and the set
// holds exactly the map's keys; a repeated key adds nothing.
TEST(KeychainTest, EthereumStyleIndexFollowsKeys) {
  const KeyRef a = MakeKey();
  const KeyRef b = MakeKey();
  const auto kc = NewKeychain(std::vector<KeyRef>{a, b, a});
  const auto& index = KeychainPeer::EthIndex(*kc);
  ASSERT_EQ(index.size(), 2u);
  // The repeated a at the end must not move a to position 2.
  EXPECT_EQ(index.at(secp256k1::PubkeyToAddress(a->PublicKey())), 0);
  EXPECT_EQ(index.at(secp256k1::PubkeyToAddress(b->PublicKey())), 1);
  EXPECT_EQ(kc->EthAddrs.Len(), index.size());
  // Together with the equal sizes above, this shows that the set and the map hold the same
  // addresses.
  for (const auto& [eth, i] : index) EXPECT_TRUE(kc->EthAddrs.Contains(eth));
}

TEST(KeychainTest, PartOfAThresholdCannotSpend) {
  const std::vector<KeyRef> owners = SortedKeys(2);
  const auto kc = NewKeychain(std::vector<KeyRef>{owners[1]});
  TransferOutput transfer;
  static_cast<OutputOwners&>(transfer) = Owners(0, 2, owners);
  transfer.Amt = 5;
  MintOutput mint;
  static_cast<OutputOwners&>(mint) = Owners(0, 2, owners);
  for (const reflect::Any& out : {reflect::Any(&transfer), reflect::Any(&mint)}) {
    SCOPED_TRACE(out.type()->name);
    const auto spent = kc->Spend(out, 0);
    ASSERT_FALSE(spent.has_value());
    EXPECT_EQ(spent.error().Identity(), Error(errCantSpend).Identity());
  }
  const auto [indices, keys, ok] = kc->Match(Owners(0, 2, owners), 0);
  EXPECT_FALSE(ok);
  // Unlike Spend, Match hands back the partial choice: position 1, the one held owner.
  EXPECT_THAT(indices, ElementsAre(1u));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], owners[1]);
}

TEST(KeychainTest, NullKeyIsIgnored) {
  // KeyRef{} goes through the variadic NewKeychain as a list of one null key.
  const auto kc = NewKeychain(KeyRef{});
  kc->Add(nullptr);
  EXPECT_THAT(kc->Keys, IsEmpty());
  EXPECT_EQ(kc->Addrs.Len(), 0U);
  EXPECT_EQ(kc->String(), "");
}

TEST(KeychainTest, GetOfAHeldAddressSignsWithThatKey) {
  const std::vector<KeyRef> keys = SortedKeys(2);
  const auto kc = NewKeychain(keys[0], keys[1]);

  const auto [signer, found] = kc->Get(keys[1]->Address());
  ASSERT_TRUE(found);
  ASSERT_NE(signer, nullptr);
  EXPECT_EQ(signer->Address(), keys[1]->Address());
  // The cast reaches AddressBytes on the concrete type; it throws std::bad_cast if Get ever
  // returns another kind of signer.
  EXPECT_EQ(dynamic_cast<const tevSigner&>(*signer).AddressBytes(), keys[1]->Address().Bytes());

  const auto [missing, missing_found] = kc->Get(MakeKey()->Address());
  EXPECT_FALSE(missing_found);
  EXPECT_EQ(missing, nullptr);
}

TEST(KeychainTest, NewAddsTheReturnedObject) {
  const auto kc = NewKeychain(MakeKey());
  auto key = kc->New();
  ASSERT_TRUE(key.has_value());
  ASSERT_EQ(kc->Keys.size(), 2U);
  EXPECT_EQ(kc->Keys[1], *key);
  EXPECT_TRUE(kc->Addresses().Contains((*key)->Address()));
  EXPECT_EQ(&kc->Addresses(), &kc->Addrs);
}

TEST(KeychainTest, Match) {
  const std::vector<KeyRef> k = SortedKeys(3);
  struct Row {
    const char* name;
    std::vector<KeyRef> held;  // added in this order
    OutputOwners owners;
    std::uint64_t time;
    std::vector<std::uint32_t> sigs;
    std::vector<KeyRef> keys;
    bool ok;
  };
  // sigs holds owner positions, never positions in held. In the reverse-order row k[0] was added
  // last, yet comes first because Match walks the owners. The last row asks for 4294967295
  // signatures from one owner, which also exercises the bound that the owner count puts on the
  // reserved space.
  const std::vector<Row> rows = {
      {"threshold 0 needs no key", {}, Owners(0, 0, {}), 0, {}, {}, true},
      {"threshold 0 with held owners chooses none", {k[0]}, Owners(0, 0, {k[0]}), 0, {}, {}, true},
      {"added in reverse order, returned in owner order",
       {k[2], k[1], k[0]},
       Owners(0, 3, {k[0], k[1], k[2]}),
       0,
       {0, 1, 2},
       {k[0], k[1], k[2]},
       true},
      {"skips owners that are not held",
       {k[2], k[0]},
       Owners(0, 2, k),
       0,
       {0, 2},
       {k[0], k[2]},
       true},
      {"stops at the threshold",
       {k[0], k[1], k[2]},
       Owners(0, 2, k),
       0,
       {0, 1},
       {k[0], k[1]},
       true},
      {"too few held gives the partial choice", {k[1]}, Owners(0, 2, k), 0, {1}, {k[1]}, false},
      {"time equal to the lock time passes", {k[0]}, Owners(7, 1, {k[0]}), 7, {0}, {k[0]}, true},
      {"time before the lock time chooses nothing", {k[0]}, Owners(7, 1, {k[0]}), 6, {}, {}, false},
      {"lock time compared unsigned",
       {k[0]},
       Owners(std::numeric_limits<std::uint64_t>::max(), 1, {k[0]}),
       std::numeric_limits<std::uint64_t>::max() - 1,
       {},
       {},
       false},
      {"threshold above the owner count",
       {k[0]},
       Owners(0, std::numeric_limits<std::uint32_t>::max(), {k[0]}),
       0,
       {0},
       {k[0]},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto kc = NewKeychain(std::span<const KeyRef>(row.held));
    const MatchResult got = kc->Match(row.owners, row.time);
    EXPECT_EQ(got.sigs, row.sigs);
    // The very objects that were added, not copies.
    EXPECT_EQ(got.keys, row.keys);
    EXPECT_EQ(got.ok, row.ok);
  }
}

TEST(KeychainTest, SpendReturnsTheHeldObjects) {
  const std::vector<KeyRef> k = SortedKeys(2);
  // Keys are added in the opposite order to the owners, so the order of the result can only come
  // from the owner list.
  const auto kc = NewKeychain(k[1], k[0]);
  TransferOutput out;
  out.Amt = 5;
  static_cast<OutputOwners&>(out) = Owners(0, 2, k);

  const auto spent = kc->Spend(&out, 0);
  ASSERT_TRUE(spent.has_value()) << spent.error().Text();
  EXPECT_EQ(spent->keys, k);
  const auto input = spent->input.As<TransferInput>();
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ((*input)->Amt, 5U);
  EXPECT_THAT((*input)->SigIndices, ElementsAre(0U, 1U));
}

TEST(KeychainTest, SpendRefusesWhatItCannotSpend) {
  const TransferInput transfer_input;
  const Input input;
  struct Row {
    const char* name;
    reflect::Any out;
    std::string text;
  };
  // In the last row TransferOutput is a spendable kind, but the Any holds it by value instead of
  // referring to it, which the missing star in the type name shows.
  const std::vector<Row> rows = {
      {"nothing", reflect::Any(), "can't spend UTXO because it is unexpected type <nil>"},
      {"a transfer input", reflect::Any(&transfer_input),
       "can't spend UTXO because it is unexpected type *secp256k1fx.TransferInput"},
      {"an input", reflect::Any(&input),
       "can't spend UTXO because it is unexpected type *secp256k1fx.Input"},
      {"a transfer output by value", reflect::Any::Of(TransferOutput{}),
       "can't spend UTXO because it is unexpected type secp256k1fx.TransferOutput"},
  };
  const auto kc = NewKeychain(MakeKey());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto spent = kc->Spend(row.out, 0);
    ASSERT_FALSE(spent.has_value());
    EXPECT_EQ(spent.error().Text(), row.text);
    // No causes means the refusal wraps no sentinel, so callers can tell it from errCantSpend.
    EXPECT_THAT(spent.error().Causes(), IsEmpty());
  }
}

TEST(KeychainTest, SpendOfATypedNullOutputIsANilOutput) {
  const auto kc = NewKeychain(MakeKey());
  // A typed null still carries its type, so it gets past the type check and must fail on the null
  // check instead.
  for (const reflect::Any& out :
       {reflect::Any::Null<TransferOutput>(), reflect::Any::Null<MintOutput>()}) {
    SCOPED_TRACE(out.type()->name);
    const auto spent = kc->Spend(out, 0);
    ASSERT_FALSE(spent.has_value());
    EXPECT_TRUE(errors::Is(spent.error(), ErrNilOutput)) << spent.error().Text();
  }
}

// The index field is as wide as the largest index: one digit up to 10 keys,
// two digits from 11.
TEST(KeychainTest, ListingIndexWidth) {
  // The two counts sit on either side of the change: 10 keys end at index 9, 11 keys at index 10,
  // and then the first line is padded to 00 as well.
  for (const auto& [count, first, last] :
       {std::tuple{10U, "Key[0]: ", "Key[9]: "}, std::tuple{11U, "Key[00]: ", "Key[10]: "}}) {
    SCOPED_TRACE(count);
    std::vector<KeyRef> keys;
    keys.reserve(count);
    for (unsigned i = 0; i < count; ++i) keys.push_back(MakeKey());
    const auto kc = NewKeychain(std::span<const KeyRef>(keys));
    const std::string listing = kc->PrefixedString("> ");

    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = listing.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(listing.substr(start, nl - start));
    }
    // The last line has no newline after it. If the listing ended with one, an empty extra line
    // would appear here and the count would be wrong.
    lines.push_back(listing.substr(start));
    ASSERT_EQ(lines.size(), count);
    EXPECT_TRUE(lines.front().starts_with(std::string("> ") + first)) << lines.front();
    EXPECT_TRUE(lines.back().starts_with(std::string("> ") + last)) << lines.back();
    EXPECT_TRUE(lines.back().ends_with(" Address: " + keys.back()->Address().String()))
        << lines.back();
  }
}

// A spend built by the keychain and signed with the keys it returned passes a
// bootstrapped Fx; the same input signed in the wrong order does not.
TEST(KeychainTest, BuiltSpendVerifies) {
  TestVM vm;
  vm.Codec = linearcodec::NewDefault();
  vm.Log = log::NewNoOpLogger();
  Fx fx;
  // An Error is true when something went wrong, so ASSERT_FALSE asks for success.
  ASSERT_FALSE(fx.Initialize(&vm));
  ASSERT_FALSE(fx.Bootstrapping());
  ASSERT_FALSE(fx.Bootstrapped());

  const std::vector<KeyRef> k = SortedKeys(3);
  TransferOutput out;
  out.Amt = 1000;
  // Owners are k[0] and k[2]; k[1] is held too but owns nothing here, so it must not be picked.
  static_cast<OutputOwners&>(out) = Owners(0, 2, {k[0], k[2]});
  const auto kc = NewKeychain(k[2], k[1], k[0]);
  const auto spent = kc->Spend(&out, vm.Clock().Unix());
  ASSERT_TRUE(spent.has_value()) << spent.error().Text();

  TestTx tx;
  tx.UnsignedBytes = {0xde, 0xad, 0xbe, 0xef};
  Credential cred;
  for (const KeyRef& key : spent->keys) {
    auto sig = tevSigner(key).Sign(tx.UnsignedBytes);
    ASSERT_TRUE(sig.has_value()) << sig.error().Text();
    ASSERT_EQ(sig->size(), 65U);
    auto& slot = cred.Sigs.emplace_back();
    // The signer returns a vector and the credential slot has a fixed size, so the bytes are
    // copied in; the size check just above guards the copy.
    std::copy(sig->begin(), sig->end(), slot.begin());
  }
  EXPECT_FALSE(fx.VerifyTransfer(&tx, spent->input, &cred, &out));

  // Both signatures are still valid ones, but each now stands at the other owner's index.
  std::swap(cred.Sigs[0], cred.Sigs[1]);
  EXPECT_TRUE(errors::Is(fx.VerifyTransfer(&tx, spent->input, &cred, &out), ErrWrongSig));
}

// `Sign` makes the credential for a spend: the keys' signatures in the
// order of the input's indices, which a bootstrapped Fx accepts.
TEST(KeychainTest, SignMakesTheSpendsCredential) {
  TestVM vm;
  vm.Codec = linearcodec::NewDefault();
  vm.Log = log::NewNoOpLogger();
  Fx fx;
  ASSERT_FALSE(fx.Initialize(&vm));
  ASSERT_FALSE(fx.Bootstrapped());

  const std::vector<KeyRef> k = SortedKeys(3);
  TransferOutput out;
  out.Amt = 5;
  static_cast<OutputOwners&>(out) = Owners(0, 2, {k[0], k[2]});
  // The temporary keychain dies at the end of this statement; spent shares ownership of the keys
  // and owns its input, so both remain usable.
  const auto spent = NewKeychain(k[2], k[0])->Spend(&out, vm.Clock().Unix());
  ASSERT_TRUE(spent.has_value()) << spent.error().Text();

  TestTx tx;
  tx.UnsignedBytes = {1, 2, 3};
  const Result<Credential> cred = Sign(tx, spent->keys);
  ASSERT_TRUE(cred.has_value()) << cred.error().Text();
  ASSERT_EQ(cred->Sigs.size(), 2U);
  // Signing the same bytes again must give the same 65 bytes, so this relies on signatures being
  // deterministic. Position 1 belongs to k[2], the second owner.
  EXPECT_EQ(cred->Sigs[0], *k[0]->Sign(tx.UnsignedBytes));
  EXPECT_EQ(cred->Sigs[1], *k[2]->Sign(tx.UnsignedBytes));
  EXPECT_FALSE(fx.VerifyTransfer(&tx, spent->input, &*cred, &out));

  // No keys is allowed and gives a credential without signatures.
  EXPECT_TRUE(Sign(tx, {}).has_value());
  // The good key comes first, so a signature has already been made when the null is met, and still
  // no credential comes back.
  const std::vector<KeyRef> with_null = {k[0], nullptr};
  const Result<Credential> refused = Sign(tx, with_null);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(errors::Is(refused.error(), errNilSigningKey));
}

}  // namespace
}  // namespace tev::secp256k1fx
