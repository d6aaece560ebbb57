// Finalising a spend file verifies it: a spend time-locked at the clock, one
// whose signature is over other bytes, and one missing a signature are
// refused; the same spend at a later clock gives the records the extension
// accepts.
#include "tev/app/finalize.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tev/app/hosted.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::app {
namespace {

namespace sfx = secp256k1fx;

secp256k1::PrivateKey Key(std::uint8_t n) {
  std::array<std::uint8_t, 32> bytes{};
  bytes[31] = n;
  return secp256k1::ToPrivateKey(bytes).value();
}

const std::vector<std::uint8_t> kTx = {'p', 'a', 'y', ' ', '9'};

spendfile::SpendFile Signed(spendfile::Fx fx, const reflect::Any& utxo,
                            const secp256k1::PrivateKey& key) {
  const std::array<spendfile::Spending, 1> spends = {spendfile::Spending{.utxo = utxo}};
  const std::array<ids::ShortID, 1> signers = {key.Address()};
  auto file = spendfile::Create(fx, kTx, spends, signers);
  EXPECT_TRUE(file.has_value()) << file.error().Text();
  if (!file) return {};
  auto signed_file = spendfile::Sign(*file, key);
  EXPECT_TRUE(signed_file.has_value()) << signed_file.error().Text();
  return signed_file ? signed_file->file : *file;
}

TEST(FinalizeAndVerifyTest, TheClockDecidesATimeLockedSpend) {
  const secp256k1::PrivateKey key = Key(1);
  sfx::TransferOutput locked{{.Locktime = 2000, .Threshold = 1, .Addrs = {key.Address()}}, 7};
  const spendfile::SpendFile file = Signed(spendfile::Fx::kSecp256k1, reflect::Any(&locked), key);

  for (const std::uint64_t early : {std::uint64_t{0}, std::uint64_t{1999}}) {
    auto refused = FinalizeAndVerify(file, early);
    ASSERT_FALSE(refused.has_value()) << early;
    EXPECT_TRUE(errors::Is(refused.error(), sfx::ErrTimelocked)) << refused.error().Text();
    EXPECT_TRUE(refused.error().Text().starts_with("item 0: ")) << refused.error().Text();
  }
  // Without a time the clock reads now, long after 2000.
  for (const std::optional<std::uint64_t> late :
       {std::optional<std::uint64_t>(2000), std::optional<std::uint64_t>()}) {
    auto done = FinalizeAndVerify(file, late);
    ASSERT_TRUE(done.has_value()) << done.error().Text();
    ASSERT_EQ(done->size(), 1U);
    auto ext = Extension::OpenAt(FxName::kSecp256k1, 2000);
    ASSERT_TRUE(ext.has_value());
    EXPECT_FALSE((*ext)->Verify(BytesTx(kTx), (*done)[0].input, (*done)[0].credential,
                                reflect::Any(&locked)));
  }
}

TEST(FinalizeAndVerifyTest, RefusesWhatTheExtensionRefuses) {
  const secp256k1::PrivateKey key = Key(2);
  sfx::TransferOutput out{{.Locktime = 0, .Threshold = 1, .Addrs = {key.Address()}}, 3};
  spendfile::SpendFile file = Signed(spendfile::Fx::kSecp256k1, reflect::Any(&out), key);

  // A signature by the right key over other bytes recovers to someone else.
  spendfile::SpendFile other = file;
  auto sig = key.Sign(std::vector<std::uint8_t>{'o', 't', 'h', 'e', 'r'});
  ASSERT_TRUE(sig.has_value());
  other.items[0].signatures.begin()->second = *sig;
  auto refused = FinalizeAndVerify(other, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(errors::Is(refused.error(), spendfile::ErrSignatureMismatch))
      << refused.error().Text();

  // Missing signatures are reported as Finalize reports them.
  spendfile::SpendFile unsigned_file = file;
  unsigned_file.items[0].signatures.clear();
  refused = FinalizeAndVerify(unsigned_file, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(errors::Is(refused.error(), spendfile::ErrIncomplete)) << refused.error().Text();

  // A property output is burnt through the property extension.
  propertyfx::OwnedOutput owned{{.Locktime = 0, .Threshold = 1, .Addrs = {key.Address()}}};
  auto burnt =
      FinalizeAndVerify(Signed(spendfile::Fx::kProperty, reflect::Any(&owned), key), std::nullopt);
  EXPECT_TRUE(burnt.has_value()) << burnt.error().Text();
}

}  // namespace
}  // namespace tev::app
