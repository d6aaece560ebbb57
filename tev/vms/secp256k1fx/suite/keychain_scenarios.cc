// Keychain scenarios of secp-fx-suite: adding and looking up keys, generating
// a key, the selection rule of Match, the inputs Spend builds for both
// spendable output kinds, and the printed listing.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tev/crypto/secp256k1/private_key.h"
#include "tev/ids/short_id.h"
#include "tev/reflect/any.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/vms/components/verify/verify.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/keychain.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/suite/runner.h"
#include "tev/vms/secp256k1fx/suite/scenarios.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::secp256k1fx::suite {
namespace {

using tev::suite::ErrorIs;
using tev::suite::NoError;

// Three test keys. The native address of the second sorts before that of the
// third, so owner lists [A2, A3] are in the required order.
constexpr std::array<std::string_view, 3> keys = {
    "0x6e9c1a110bdd21cc41b7aac65668549df1597bc194f8008fc3a545b6500f7930",
    "0x96756e7cc775d8d83e8636ea1792bf623698b47a5b16f9bd48552fe39952d8db",
    "0x4434e351126385b15c29abf9b2b615fa7f1d02c4235df6f59b1951ca7da62b24",
};

// The native addresses of the three keys, in the same order.
constexpr std::array<std::string_view, 3> addrs = {
    "HtxniUNb73Q3cUNzU949HYzafuxqkV68q",
    "BPkSkwpkcK1Lgk9n1c1H4qb2kT5FBhfrv",
    "DTaRHqFMbfiZZPrw25YLJpTZjcwBwTURE",
};

// The listing of a keychain that holds only the first key.
constexpr std::string_view kFirstKeyListing =
    "Key[0]: Key: 0x6e9c1a110bdd21cc41b7aac65668549df1597bc194f8008fc3a545b6500f7930 Address: "
    "HtxniUNb73Q3cUNzU949HYzafuxqkV68q";

// Decodes one of `keys`; a failure ends the calling scenario.
void ParseKey(std::string_view text, KeyRef& out) {
  // The text becomes bytes, the bytes a private key, and the key a shared immutable object. `out`
  // is assigned only at the end, so after a failure it still holds what the caller passed in.
  auto bytes = formatting::Decode(formatting::HexNC, text);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().Text();
  auto key = secp256k1::ToPrivateKey(*bytes);
  ASSERT_TRUE(key.has_value()) << key.error().Text();
  out = std::make_shared<const secp256k1::PrivateKey>(std::move(*key));
}

// Decodes all of `keys`, in order.
void ParseAllKeys(std::vector<KeyRef>& out) {
  out.clear();
  for (std::string_view text : keys) {
    KeyRef key;
    // A fatal assertion inside ParseKey leaves only ParseKey. This wrapper ends the loop as well,
    // so no null key is pushed; callers wrap this function for the same reason.
    ASSERT_NO_FATAL_FAILURE(ParseKey(text, key));
    out.push_back(std::move(key));
  }
}

ids::ShortID FirstAddr() {
  // A parse failure leaves the all-zero address, which no key owns.
  return ids::ShortFromString(addrs[0]).value_or(ids::ShortID{});
}

void TestNewKeychain() {
  const std::unique_ptr<Keychain> kc = NewKeychain();
  ASSERT_NE(kc, nullptr);
}

void TestKeychainGetUnknownAddr() {
  const auto kc = NewKeychain();
  // This is the address of a real test key that has not been added, so the lookup misses because
  // the keychain is empty and not because the address is odd.
  const ids::ShortID addr = FirstAddr();
  const auto [signer, found] = kc->Get(addr);
  ASSERT_FALSE(found);
}

void TestKeychainAdd() {
  const auto kc = NewKeychain();
  KeyRef key;
  ASSERT_NO_FATAL_FAILURE(ParseKey(keys[0], key));
  kc->Add(key);

  // The expected address comes from the fixed text and not from the key, so the lookup also checks
  // that the address derived from the key is the listed one.
  const ids::ShortID addr = FirstAddr();
  const auto [signer, found] = kc->Get(addr);
  ASSERT_TRUE(found);
  ASSERT_NE(signer, nullptr);
  ASSERT_EQ(signer->Address(), addr);

  ASSERT_EQ(kc->Addresses().Len(), 1U);
  ASSERT_TRUE(kc->Addresses().Contains(addr));
}

void TestKeychainNew() {
  const auto kc = NewKeychain();
  ASSERT_EQ(kc->Addresses().Len(), 0U);

  // New both creates a key and adds it: the address count goes from 0 to 1 without a call to Add.
  auto key = kc->New();
  ASSERT_TRUE(key.has_value()) << key.error().Text();

  ASSERT_EQ(kc->Addresses().Len(), 1U);
  ASSERT_TRUE(kc->Addresses().Contains((*key)->Address()));
}

void TestKeychainMatch() {
  const auto kc = NewKeychain();
  std::vector<KeyRef> parsed;
  ASSERT_NO_FATAL_FAILURE(ParseAllKeys(parsed));

  // The first key is not among the owners set up below, so the keychain starts out non-empty but
  // unable to sign for them.
  kc->Add(parsed[0]);

  OutputOwners owners;
  owners.Threshold = 1;
  // The owners must list their addresses in ascending order to pass the Verify below, and the
  // second and third keys are already in that order.
  owners.Addrs = {parsed[1]->Address(), parsed[2]->Address()};
  ASSERT_TRUE(NoError(verify::Verify(&owners)));

  {
    // With a threshold of 1 and no owner's key held, no match is possible.
    const MatchResult match = kc->Match(owners, 0);
    ASSERT_FALSE(match.ok);
  }

  kc->Add(parsed[1]);
  {
    const MatchResult match = kc->Match(owners, 1);
    ASSERT_TRUE(match.ok);
    // Indices are positions in the owners' address list. The matching key was the second one added
    // to the keychain, yet its index is 0 because its address comes first in `owners.Addrs`.
    ASSERT_EQ(match.sigs, (std::vector<std::uint32_t>{0}));
    ASSERT_EQ(match.keys.size(), 1U);
    ASSERT_EQ(parsed[1]->Address(), match.keys[0]->Address());
  }

  // Both owners' keys are now held, but the threshold is 1, so Match must stop after the first:
  // the result stays {0} with one key and does not grow to {0, 1}, which would be too many
  // signers.
  kc->Add(parsed[2]);
  {
    const MatchResult match = kc->Match(owners, 1);
    ASSERT_TRUE(match.ok);
    ASSERT_EQ(match.sigs, (std::vector<std::uint32_t>{0}));
    ASSERT_EQ(match.keys.size(), 1U);
    ASSERT_EQ(match.keys[0]->Address(), parsed[1]->Address());
  }
}

void TestKeychainSpendMint() {
  const auto kc = NewKeychain();
  std::vector<KeyRef> parsed;
  ASSERT_NO_FATAL_FAILURE(ParseAllKeys(parsed));
  const ids::ShortID a2 = parsed[1]->Address();
  const ids::ShortID a3 = parsed[2]->Address();

  MintOutput mint_output;
  mint_output.Threshold = 2;
  mint_output.Addrs = {a2, a3};
  ASSERT_TRUE(NoError(verify::Verify(&mint_output)));

  {
    // The keychain is still empty, and the output has no locktime set, so lack of keys is what
    // makes this fail.
    const auto spent = kc->Spend(&mint_output, 0);
    ASSERT_FALSE(spent.has_value());
    ASSERT_TRUE(ErrorIs(spent.error(), errCantSpend));
  }

  // All three keys are added although only two are owners. The result must leave the first key
  // out.
  for (const KeyRef& key : parsed) kc->Add(key);

  const auto spent = kc->Spend(&mint_output, 0);
  ASSERT_TRUE(spent.has_value()) << spent.error().Text();
  // A mint output carries no amount, so Spend yields a plain Input, where a transfer output yields
  // a TransferInput. The held type is checked before the pointer, and a wrong type is named in the
  // failure message.
  const auto input = spent->input.As<Input>();
  ASSERT_TRUE(input.has_value()) << "input is " << spent->input.type()->name;
  ASSERT_NE(*input, nullptr);
  ASSERT_TRUE(NoError(verify::Verify(*input)));
  // Indices and keys run in parallel: index 0 goes with `a2` and index 1 with `a3`. Signatures
  // made from `keys` in this order therefore line up with the input's indices.
  ASSERT_EQ((*input)->SigIndices, (std::vector<std::uint32_t>{0, 1}));
  ASSERT_EQ(spent->keys.size(), 2U);
  ASSERT_EQ(spent->keys[0]->Address(), a2);
  ASSERT_EQ(spent->keys[1]->Address(), a3);
}

void TestKeychainSpendTransfer() {
  const auto kc = NewKeychain();
  std::vector<KeyRef> parsed;
  ASSERT_NO_FATAL_FAILURE(ParseAllKeys(parsed));
  const ids::ShortID a2 = parsed[1]->Address();
  const ids::ShortID a3 = parsed[2]->Address();

  TransferOutput transfer_output;
  transfer_output.Amt = 12345;
  transfer_output.Locktime = 54321;
  transfer_output.Threshold = 2;
  transfer_output.Addrs = {a2, a3};
  ASSERT_TRUE(NoError(verify::Verify(&transfer_output)));

  {
    // The time given equals the locktime, so the lock is open and the missing keys are the only
    // obstacle.
    const auto spent = kc->Spend(&transfer_output, 54321);
    ASSERT_FALSE(spent.has_value());
    ASSERT_TRUE(ErrorIs(spent.error(), errCantSpend));
  }

  for (const KeyRef& key : parsed) kc->Add(key);

  {
    // Now the keys suffice but 4321 is earlier than the locktime 54321. The same error is returned
    // as for missing keys, so a caller cannot tell the two causes apart by it.
    const auto spent = kc->Spend(&transfer_output, 4321);
    ASSERT_FALSE(spent.has_value());
    ASSERT_TRUE(ErrorIs(spent.error(), errCantSpend));
  }

  // Spending at exactly the locktime is allowed; the output is locked only while the time is less
  // than 54321.
  const auto spent = kc->Spend(&transfer_output, 54321);
  ASSERT_TRUE(spent.has_value()) << spent.error().Text();
  const auto input = spent->input.As<TransferInput>();
  ASSERT_TRUE(input.has_value()) << "input is " << spent->input.type()->name;
  ASSERT_NE(*input, nullptr);
  ASSERT_TRUE(NoError(verify::Verify(*input)));
  // The input repeats the output's amount, as VerifyTransfer rejects a transfer whose two amounts
  // differ.
  ASSERT_EQ((*input)->Amount(), 12345U);
  ASSERT_EQ((*input)->SigIndices, (std::vector<std::uint32_t>{0, 1}));
  ASSERT_EQ(spent->keys.size(), 2U);
  ASSERT_EQ(spent->keys[0]->Address(), a2);
  ASSERT_EQ(spent->keys[1]->Address(), a3);
}

void TestKeychainString() {
  const auto kc = NewKeychain();
  KeyRef key;
  ASSERT_NO_FATAL_FAILURE(ParseKey(keys[0], key));
  kc->Add(key);

  // With an empty prefix the two forms must give the same text, with no newline after the single
  // entry.
  ASSERT_EQ(kc->PrefixedString(""), kFirstKeyListing);
  ASSERT_EQ(kc->String(), kFirstKeyListing);
}

void TestKeychainPrefixedString() {
  const auto kc = NewKeychain();
  KeyRef key;
  ASSERT_NO_FATAL_FAILURE(ParseKey(keys[0], key));
  kc->Add(key);

  // The prefix goes directly before the entry with no separator, giving a line that starts
  // "xDKey[0]".
  ASSERT_EQ(kc->PrefixedString("xD"), "xD" + std::string(kFirstKeyListing));
}

}  // namespace

// Links each scenario name to its function. The functions are local to this file, so one that is
// not added here cannot be run.
void AddKeychainScenarios(tev::suite::ScenarioTable& table) {
  table.Add("TestNewKeychain", TestNewKeychain);
  table.Add("TestKeychainGetUnknownAddr", TestKeychainGetUnknownAddr);
  table.Add("TestKeychainAdd", TestKeychainAdd);
  table.Add("TestKeychainNew", TestKeychainNew);
  table.Add("TestKeychainMatch", TestKeychainMatch);
  table.Add("TestKeychainSpendMint", TestKeychainSpendMint);
  table.Add("TestKeychainSpendTransfer", TestKeychainSpendTransfer);
  table.Add("TestKeychainString", TestKeychainString);
  table.Add("TestKeychainPrefixedString", TestKeychainPrefixedString);
}

}  // namespace tev::secp256k1fx::suite
