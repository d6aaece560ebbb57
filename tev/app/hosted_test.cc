// The hosted extension: names read and written in one place, the clock set
// and returned to the system time, signatures checked only once
// bootstrapped, and the clock changed while other threads verify.
#include "tev/app/hosted.h"

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::app {
namespace {

namespace sfx = secp256k1fx;

// The rejected names are near misses: the empty string, a capital letter, a trailing space and a
// longer name. Parsing therefore has to match the whole name exactly.
TEST(FxNameTest, EveryNameReadsBackAndNothingElseReads) {
  for (const FxName name : {FxName::kSecp256k1, FxName::kProperty}) {
    EXPECT_EQ(spendfile::ParseFx(spendfile::FxText(name)), name);
  }
  for (const std::string_view other : {"", "Secp256k1", "property ", "secp256k1fx", "nft"}) {
    EXPECT_FALSE(spendfile::ParseFx(other).has_value()) << other;
  }
}

// A spend that verifies once the clock reaches 100: the input's amount equals the output's 9, and
// index 0 selects the single address, whose key signs.
struct Spend {
  Spend() {
    std::array<std::uint8_t, 32> bytes{};
    bytes[31] = 5;
    key = secp256k1::ToPrivateKey(bytes).value();
    out = {{.Locktime = 100, .Threshold = 1, .Addrs = {key.Address()}}, 9};
    in.Amt = 9;
    in.SigIndices = {0};
    // Member initialisers run before the constructor body, so `tx` already holds its two bytes
    // when it is signed.
    cred.Sigs = {key.Sign(tx).value()};
  }
  secp256k1::PrivateKey key;
  std::vector<std::uint8_t> tx = {'t', 'x'};
  sfx::TransferOutput out;
  sfx::TransferInput in;
  sfx::Credential cred;

  Error VerifyWith(const Extension& ext) const {
    return ext.Verify(BytesTx(tx), reflect::Any(&in), reflect::Any(&cred), reflect::Any(&out));
  }
};

TEST(HostedExtensionTest, ClockAndBootstrapping) {
  const Spend spend;
  auto opened = Extension::Open(FxName::kSecp256k1);
  ASSERT_TRUE(opened.has_value());
  Extension& ext = **opened;
  EXPECT_EQ(ext.name(), FxName::kSecp256k1);
  EXPECT_FALSE(ext.bootstrapped());
  EXPECT_FALSE(ext.time().has_value());

  // One second before the lock time of 100, so the spend is refused.
  ext.set_time(99);
  EXPECT_EQ(ext.time(), 99U);
  EXPECT_TRUE(errors::Is(spend.VerifyWith(ext), sfx::ErrTimelocked));
  // The system time is far past second 100, so the same spend now passes. An `Error` that tests
  // false means success.
  ext.set_time(std::nullopt);
  EXPECT_FALSE(spend.VerifyWith(ext));

  // Before bootstrapping a signature over other bytes passes; after, it does not.
  Spend wrong;
  // Changing the bytes after signing leaves a well-formed signature that belongs to another
  // message.
  wrong.tx = {'o', 't', 'h', 'e', 'r'};
  wrong.cred.Sigs = spend.cred.Sigs;
  EXPECT_FALSE(wrong.VerifyWith(ext));
  ASSERT_FALSE(ext.Bootstrap());
  EXPECT_TRUE(ext.bootstrapped());
  EXPECT_TRUE(errors::Is(wrong.VerifyWith(ext), sfx::ErrWrongSig));
}

// The clock flips between 99 and 100, on either side of the lock time, so each verification must
// either succeed or report the time lock. Any other error would mean a torn read of the clock.
TEST(HostedExtensionTest, TheClockChangesWhileOthersVerify) {
  const Spend spend;
  auto opened = Extension::OpenAt(FxName::kSecp256k1, 100);
  ASSERT_TRUE(opened.has_value());
  const Extension& ext = **opened;
  std::vector<std::thread> threads;
  threads.reserve(4);
  std::array<int, 4> verified{};
  // Each thread increments its own array element, so the counters need no lock.
  for (int& count : verified) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const Error err = spend.VerifyWith(ext);
        if (!err)
          ++count;
        else
          EXPECT_TRUE(errors::Is(err, sfx::ErrTimelocked)) << err.Text();
      }
    });
  }
  for (int i = 0; i < 200; ++i) (*opened)->set_time(i % 2 == 0 ? 99 : 100);
  for (std::thread& t : threads) t.join();
  (*opened)->set_time(100);
  // With the threads joined and the clock at exactly 100, the spend must verify: the lock time
  // itself is already late enough.
  EXPECT_FALSE(spend.VerifyWith(ext));
}

}  // namespace
}  // namespace tev::app
