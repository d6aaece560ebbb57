// Transfer verification by a bootstrapped secp256k1 Fx, against the cost of
// bare public-key recovery (`BM_RecoverRaw`, same binary; run them together).
//
//   BM_VerifyTransferCold  VerifyTransfer with a valid signature that neither
//                          the Fx's cache nor the package-wide cache holds: the
//                          pool of signed transactions is larger than both
//                          caches together and every iteration takes the next
//                          one, so each verification recovers its key.
//   BM_VerifyTransferCold/real_time/threads:T
//                          the same from T threads sharing one Fx; its
//                          items_per_second is the total throughput.
//   BM_VerifyTransferWarm  the same transfer over and over: a hit in the Fx's
//                          own cache.
//   BM_RecoverRawThreads/real_time/threads:T
//                          the baseline for the threaded runs: the curve
//                          library's recovery alone (as in BM_RecoverRaw) from
//                          T threads over the same pool, which shows how far
//                          the machine itself lets recovery scale.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/context.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/log/structured_logger.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/test_vm.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace {

using tev::secp256k1fx::Credential;
using tev::secp256k1fx::Fx;
using tev::secp256k1fx::TestTx;
using tev::secp256k1fx::TestVM;
using tev::secp256k1fx::TransferInput;
using tev::secp256k1fx::TransferOutput;

// Far more than the Fx's 256 and the package's 2048 cached recoveries.
constexpr std::size_t kPoolSize = 8192;

struct SignedTx {
  TestTx tx;
  tev::hashing::Hash256 hash;
  Credential cred;
};

// One bootstrapped Fx with its host, one owner, and the pool of transactions
// that owner signed once each.
struct Bench {
  TestVM vm;
  Fx fx;
  TransferInput in;
  TransferOutput out;
  std::vector<SignedTx> pool;
  bool ok = false;

  Bench() {
    vm.Codec = tev::linearcodec::NewDefault();
    vm.Log = tev::log::NewNoOpLogger();
    vm.Clk.Set(std::chrono::system_clock::time_point(std::chrono::seconds(1547915117)));
    if (fx.Initialize(&vm) || fx.Bootstrapped()) return;

    const auto key = tev::secp256k1::NewPrivateKey();
    if (!key) return;
    in.Amt = 1;
    in.SigIndices = {0};
    out.Amt = 1;
    out.Threshold = 1;
    out.Addrs = {key->Address()};

    pool.resize(kPoolSize);
    for (std::size_t i = 0; i < kPoolSize; ++i) {
      SignedTx& s = pool[i];
      // A transaction body of a typical size, made distinct by its first bytes.
      s.tx.UnsignedBytes.assign(256, 0xab);
      for (std::size_t b = 0; b < 8; ++b) {
        s.tx.UnsignedBytes[b] = static_cast<std::uint8_t>(i >> (8 * b));
      }
      s.hash = tev::hashing::ComputeHash256Array(s.tx.Bytes());
      const auto sig = key->SignHash(s.hash);
      if (!sig) return;
      s.cred.Sigs = {*sig};
    }
    ok = true;
  }
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

// The next pool entry, shared by all threads and carried over between the
// runs the framework makes, so that no run meets a signature still cached.
std::atomic<std::size_t> next_cold{0};

void BM_VerifyTransferCold(benchmark::State& state) {
  Bench& b = Shared();
  if (!b.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    const SignedTx& s = b.pool[next_cold.fetch_add(1, std::memory_order_relaxed) % kPoolSize];
    const tev::Error err = b.fx.VerifyTransfer(&s.tx, &b.in, &s.cred, &b.out);
    if (err) {
      state.SkipWithError("verification failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_VerifyTransferCold);
BENCHMARK(BM_VerifyTransferCold)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

void BM_VerifyTransferWarm(benchmark::State& state) {
  Bench& b = Shared();
  if (!b.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  const SignedTx& s = b.pool.front();
  if (b.fx.VerifyTransfer(&s.tx, &b.in, &s.cred, &b.out)) {
    state.SkipWithError("verification failed");
    return;
  }
  for (auto _ : state) {
    const tev::Error err = b.fx.VerifyTransfer(&s.tx, &b.in, &s.cred, &b.out);
    if (err) {
      state.SkipWithError("verification failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_VerifyTransferWarm);

void BM_RecoverRawThreads(benchmark::State& state) {
  Bench& b = Shared();
  if (!b.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  const secp256k1_context* ctx = tev::secp256k1::Context();
  // Threads start far apart in the pool; nothing is cached here anyway.
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * (kPoolSize / 8);
  for (auto _ : state) {
    const SignedTx& s = b.pool[i++ % kPoolSize];
    const auto& raw = s.cred.Sigs.front();
    secp256k1_ecdsa_recoverable_signature sig;
    secp256k1_pubkey pubkey;
    std::array<std::uint8_t, 33> out;
    std::size_t len = out.size();
    if (secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, raw.data(), raw[64]) == 0 ||
        secp256k1_ecdsa_recover(ctx, &pubkey, &sig, s.hash.data()) == 0 ||
        secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pubkey, SECP256K1_EC_COMPRESSED) ==
            0) {
      state.SkipWithError("recovery failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_RecoverRawThreads)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace
