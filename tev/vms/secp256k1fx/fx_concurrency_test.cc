// Many threads verifying transfers on one initialised, bootstrapped Fx: every
// result must be the one a lone caller gets, whatever the interleaving and
// whichever cache answers.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/binding.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/log/structured_logger.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/test_vm.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::secp256k1fx {
namespace {

constexpr std::size_t kThreads = 8;
constexpr std::size_t kKeys = 4;
// Signed transactions per key; together more than the Fx's cache holds, so
// some lookups miss there and are answered by the package-wide cache.
constexpr std::size_t kTxsPerKey = 80;
constexpr int kRounds = 3;

struct Transfer {
  std::string name;
  TestTx tx;
  TransferInput in;
  Credential cred;
  TransferOutput out;
  Error want;
};

TestTx MakeTx(std::size_t n) {
  TestTx tx;
  tx.UnsignedBytes = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0x5a};
  return tx;
}

TEST(FxConcurrencyTest, ThreadsShareOneFx) {
  TestVM vm;
  vm.Codec = linearcodec::NewDefault();
  vm.Log = log::NewNoOpLogger();
  vm.Clk.Set(std::chrono::system_clock::time_point(std::chrono::seconds(1547915117)));
  Fx fx;
  ASSERT_FALSE(fx.Initialize(&vm));
  ASSERT_FALSE(fx.Bootstrapped());

  std::vector<secp256k1::PrivateKey> keys;
  for (std::size_t k = 0; k < kKeys; ++k) {
    std::array<std::uint8_t, 32> scalar{};
    scalar[0] = 0x01;
    scalar[31] = static_cast<std::uint8_t>(k + 1);
    auto key = secp256k1::ToPrivateKey(scalar);
    ASSERT_TRUE(key.has_value());
    keys.push_back(*key);
  }

  std::vector<Transfer> transfers;
  std::size_t n = 0;
  for (std::size_t k = 0; k < kKeys; ++k) {
    for (std::size_t t = 0; t < kTxsPerKey; ++t, ++n) {
      Transfer v;
      v.name = "valid " + std::to_string(n);
      v.tx = MakeTx(n);
      v.in.Amt = 1;
      v.in.SigIndices = {0};
      const auto sig = keys[k].SignHash(hashing::ComputeHash256Array(v.tx.Bytes()));
      ASSERT_TRUE(sig.has_value());
      v.cred.Sigs = {*sig};
      v.out.Amt = 1;
      v.out.Threshold = 1;
      v.out.Addrs = {keys[k].Address()};

      // The same signature claimed for another key's output.
      Transfer wrong = v;
      wrong.name = "wrong signer " + std::to_string(n);
      wrong.out.Addrs = {keys[(k + 1) % kKeys].Address()};
      wrong.want = ErrWrongSig;

      transfers.push_back(std::move(v));
      if (t % 4 == 0) transfers.push_back(std::move(wrong));
    }
  }
  for (std::size_t z = 0; z < 8; ++z) {
    Transfer zero;
    zero.name = "all-zero " + std::to_string(z);
    zero.tx = MakeTx(z);
    zero.in.Amt = 1;
    zero.in.SigIndices = {0};
    zero.cred.Sigs = {std::array<std::uint8_t, 65>{}};
    zero.out.Amt = 1;
    zero.out.Threshold = 1;
    zero.out.Addrs = {keys[0].Address()};
    zero.want = secp256k1::ErrRecoverFailed;
    transfers.push_back(std::move(zero));
  }

  // Each thread walks the whole list several times, starting at a different
  // place, so the same signatures are verified at once by different threads.
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::size_t> done(kThreads, 0);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (std::size_t id = 0; id < kThreads; ++id) {
    threads.emplace_back([&, id] {
      const std::size_t start = id * transfers.size() / kThreads;
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < transfers.size(); ++i) {
          const Transfer& c = transfers[(start + i) % transfers.size()];
          const Error got = fx.VerifyTransfer(&c.tx, &c.in, &c.cred, &c.out);
          if (!errors::Is(got, c.want)) {
            failures[id].push_back(c.name + ": got \"" + std::string(got.Text()) + "\"");
          }
          ++done[id];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();

  for (std::size_t id = 0; id < kThreads; ++id) {
    SCOPED_TRACE("thread " + std::to_string(id));
    EXPECT_EQ(done[id], kRounds * transfers.size());
    EXPECT_TRUE(failures[id].empty())
        << failures[id].size()
        << " wrong results, first: " << (failures[id].empty() ? "" : failures[id].front());
  }
}

}  // namespace
}  // namespace tev::secp256k1fx
