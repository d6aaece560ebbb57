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
//   BM_VerifyTransferWarm/real_time/threads:T
//                          T threads sharing one Fx verify a warm set of 64
//                          signed transfers over and over (each thread starts
//                          at its own place in the set): hits in the Fx's own
//                          cache, the work of a node that verifies a block
//                          whose signatures it saw in its mempool.
//   BM_VerifyColdVsRaw     one bare library recovery and one cold
//                          VerifyTransfer of the same signature per iteration,
//                          timed separately; `cold_over_raw` is the ratio of
//                          their total times, which drifting clock speed and
//                          neighbours on a busy machine affect alike.
//   BM_WarmVsRawThreads/real_time/threads:T, BM_ColdVsRawThreads/...
//                          T threads each alternating a raw recovery with
//                          warm (64 per iteration) or cold (1) verification,
//                          timed apart: `x_over_raw` is one verification's
//                          cost over one raw recovery's. Its value at 1 thread
//                          over its value at T threads is the verification's
//                          thread scaling relative to raw recovery's, measured
//                          in one loop and so robust to a busy machine.
//   BM_VerifyBlock/T/manual_time
//                          a block of 1000 transfers spent by 2-of-3 owners
//                          (two signatures each), 70 % never seen before and
//                          30 % verified once beforehand (as from a mempool),
//                          verified by T threads taking the next transfer from
//                          a shared counter, all on one Fx; items_per_second
//                          is transfers per second. The threads are kept
//                          between blocks and are waiting when a block
//                          arrives (the others sleep); only the block is
//                          timed. After each block the same threads recover
//                          its unseen transfers' signers with the curve
//                          library alone (1400 recoveries, not timed as the
//                          iteration): `block_over_raw` is the block's time
//                          over that one's, and its value at 1 thread over
//                          its value at T threads is the block's speed-up
//                          relative to bare recovery's, robust to drifting
//                          clock speed as `x_over_raw` is.
//   BM_RecoverRawThreads/real_time/threads:T
//                          the baseline for the threaded runs: the curve
//                          library's recovery alone (as in BM_RecoverRaw) from
//                          T threads over the same pool, which shows how far
//                          the machine itself lets recovery scale.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <thread>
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
#include "tev/vms/secp256k1fx/output_owners.h"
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
// The warm set: well within the Fx's 256 cached recoveries.
constexpr std::size_t kWarmSize = 64;

// The library alone: parse, recover, serialise compressed.
bool RawRecover(const tev::hashing::Hash256& hash, const std::array<std::uint8_t, 65>& raw) {
  const secp256k1_context* ctx = tev::secp256k1::Context();
  secp256k1_ecdsa_recoverable_signature sig;
  secp256k1_pubkey pubkey;
  std::array<std::uint8_t, 33> out;
  std::size_t len = out.size();
  const bool ok =
      secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, raw.data(), raw[64]) == 1 &&
      secp256k1_ecdsa_recover(ctx, &pubkey, &sig, hash.data()) == 1 &&
      secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pubkey, SECP256K1_EC_COMPRESSED) == 1;
  benchmark::DoNotOptimize(out);
  return ok;
}

// A transaction body of a typical size, made distinct by its first bytes.
void FillTx(TestTx& tx, std::uint64_t tag) {
  tx.UnsignedBytes.assign(256, 0xab);
  for (std::size_t b = 0; b < 8; ++b) {
    tx.UnsignedBytes[b] = static_cast<std::uint8_t>(tag >> (8 * b));
  }
}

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

    // The cold pool, then the warm set, all distinct.
    pool.resize(kPoolSize + kWarmSize);
    for (std::size_t i = 0; i < pool.size(); ++i) {
      SignedTx& s = pool[i];
      FillTx(s.tx, i);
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

std::size_t NextCold() { return next_cold.fetch_add(1, std::memory_order_relaxed) % kPoolSize; }

void BM_VerifyTransferCold(benchmark::State& state) {
  Bench& b = Shared();
  if (!b.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    const SignedTx& s = b.pool[NextCold()];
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
  const std::span<const SignedTx> warm(b.pool.data() + kPoolSize, kWarmSize);
  // Every thread verifies the set once before the timing starts, so that the
  // loop below only hits.
  for (const SignedTx& s : warm) {
    if (b.fx.VerifyTransfer(&s.tx, &b.in, &s.cred, &b.out)) {
      state.SkipWithError("verification failed");
      return;
    }
  }
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * (kWarmSize / 8);
  for (auto _ : state) {
    const SignedTx& s = warm[i++ % kWarmSize];
    const tev::Error err = b.fx.VerifyTransfer(&s.tx, &b.in, &s.cred, &b.out);
    if (err) {
      state.SkipWithError("verification failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_VerifyTransferWarm)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

void BM_VerifyColdVsRaw(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Bench& b = Shared();
  if (!b.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  Clock::duration raw{};
  Clock::duration cold{};
  for (auto _ : state) {
    const SignedTx& s = b.pool[NextCold()];
    const Clock::time_point t0 = Clock::now();
    const bool raw_ok = RawRecover(s.hash, s.cred.Sigs.front());
    const Clock::time_point t1 = Clock::now();
    const tev::Error err = b.fx.VerifyTransfer(&s.tx, &b.in, &s.cred, &b.out);
    const Clock::time_point t2 = Clock::now();
    if (!raw_ok || err) {
      state.SkipWithError("verification failed");
      break;
    }
    raw += t1 - t0;
    cold += t2 - t1;
  }
  if (raw.count() > 0) {
    state.counters["cold_over_raw"] =
        static_cast<double>(cold.count()) / static_cast<double>(raw.count());
  }
}
BENCHMARK(BM_VerifyColdVsRaw);

// T threads, each alternating one bare library recovery with verification
// work, timed separately per thread: `cold` verifies one unseen transfer per
// iteration, `warm` the next 64 of the warm set. `x_over_raw` is the cost of
// one verification over the cost of one raw recovery, averaged over the
// threads. Both halves meet the same neighbours and clock speed, so the
// ratio survives a busy machine: x_over_raw at 1 thread divided by
// x_over_raw at T threads is the verification's speed-up over T threads
// relative to raw recovery's.
template <bool kWarm>
void VerifyVsRawThreads(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr std::size_t kWarmBatch = 64;
  Bench& b = Shared();
  if (!b.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  const std::span<const SignedTx> warm(b.pool.data() + kPoolSize, kWarmSize);
  if (kWarm) {
    for (const SignedTx& s : warm) {
      if (b.fx.VerifyTransfer(&s.tx, &b.in, &s.cred, &b.out)) {
        state.SkipWithError("verification failed");
        return;
      }
    }
  }
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * (kPoolSize / 8);
  std::size_t w = static_cast<std::size_t>(state.thread_index()) * (kWarmSize / 8);
  Clock::duration raw{};
  Clock::duration verify{};
  std::size_t verified = 0;
  std::size_t raws = 0;
  for (auto _ : state) {
    const SignedTx& r = b.pool[i++ % kPoolSize];
    const Clock::time_point t0 = Clock::now();
    const bool raw_ok = RawRecover(r.hash, r.cred.Sigs.front());
    const Clock::time_point t1 = Clock::now();
    bool ok = raw_ok;
    if (kWarm) {
      for (std::size_t k = 0; k < kWarmBatch; ++k) {
        const SignedTx& s = warm[w++ % kWarmSize];
        ok = !b.fx.VerifyTransfer(&s.tx, &b.in, &s.cred, &b.out) && ok;
      }
      verified += kWarmBatch;
    } else {
      const SignedTx& s = b.pool[NextCold()];
      ok = !b.fx.VerifyTransfer(&s.tx, &b.in, &s.cred, &b.out) && ok;
      verified += 1;
    }
    const Clock::time_point t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("verification failed");
      break;
    }
    raw += t1 - t0;
    verify += t2 - t1;
    ++raws;
  }
  if (raws > 0 && verified > 0 && raw.count() > 0) {
    const double per_verify = static_cast<double>(verify.count()) / static_cast<double>(verified);
    const double per_raw = static_cast<double>(raw.count()) / static_cast<double>(raws);
    state.counters["x_over_raw"] =
        benchmark::Counter(per_verify / per_raw, benchmark::Counter::kAvgThreads);
  }
}

void BM_WarmVsRawThreads(benchmark::State& state) { VerifyVsRawThreads<true>(state); }
BENCHMARK(BM_WarmVsRawThreads)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

void BM_ColdVsRawThreads(benchmark::State& state) { VerifyVsRawThreads<false>(state); }
BENCHMARK(BM_ColdVsRawThreads)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// A block's transfers: 2-of-3 owners, two signatures each.
constexpr std::size_t kBlockSize = 1000;
// Transfers verified once before their block, out of every ten.
constexpr std::size_t kSeenPerTen = 3;
// Four blocks' worth and more: a transfer comes round again only after more
// than 8000 other signatures went through both caches.
constexpr std::size_t kBlockPoolSize = 4096;

struct BlockTransfer {
  TestTx tx;
  tev::hashing::Hash256 hash;
  TransferInput in;
  Credential cred;
};

// One bootstrapped Fx, a pool of transfers of one 2-of-3 output (each pair of
// the three owners signing in turn), and the worker threads that verify with
// the calling thread. The workers are made once and kept, as a node keeps its
// verification threads: starting a thread on this machine takes from 0.4 to
// 1.5 ms, a tenth of an 8-thread block, and is no work of the Fx's.
struct BlockBench {
  TestVM vm;
  Fx fx;
  TransferOutput out;
  std::vector<BlockTransfer> pool;
  std::size_t next = 0;
  bool ok = false;

  BlockBench() {
    vm.Codec = tev::linearcodec::NewDefault();
    vm.Log = tev::log::NewNoOpLogger();
    vm.Clk.Set(std::chrono::system_clock::time_point(std::chrono::seconds(1547915117)));
    if (fx.Initialize(&vm) || fx.Bootstrapped()) return;

    std::vector<tev::secp256k1::PrivateKey> keys;
    for (int k = 0; k < 3; ++k) {
      auto key = tev::secp256k1::NewPrivateKey();
      if (!key) return;
      keys.push_back(*std::move(key));
    }
    // Owner addresses ascend; keys[k] owns Addrs[k].
    std::ranges::sort(keys, {}, [](const auto& k) { return k.Address(); });
    out.Amt = 1;
    out.Threshold = 2;
    for (const auto& k : keys) out.Addrs.push_back(k.Address());

    constexpr std::array<std::array<std::uint32_t, 2>, 3> kPairs = {{{0, 1}, {0, 2}, {1, 2}}};
    pool.resize(kBlockPoolSize);
    std::atomic<bool> signed_all{true};
    // Signing the pool takes a while; spread it over a few threads.
    constexpr std::size_t kSigners = 8;
    std::vector<std::thread> signers;
    signers.reserve(kSigners);
    for (std::size_t t = 0; t < kSigners; ++t) {
      signers.emplace_back([&, t] {
        for (std::size_t i = t; i < pool.size(); i += kSigners) {
          BlockTransfer& bt = pool[i];
          FillTx(bt.tx, (std::uint64_t{1} << 40) + i);
          bt.hash = tev::hashing::ComputeHash256Array(bt.tx.Bytes());
          const auto& pair = kPairs[i % kPairs.size()];
          bt.in.Amt = 1;
          bt.in.SigIndices = {pair[0], pair[1]};
          for (const std::uint32_t k : pair) {
            const auto sig = keys[k].SignHash(bt.hash);
            if (!sig) {
              signed_all = false;
              return;
            }
            bt.cred.Sigs.push_back(*sig);
          }
        }
      });
    }
    for (auto& th : signers) th.join();
    ok = signed_all;
  }

  BlockBench(const BlockBench&) = delete;
  BlockBench& operator=(const BlockBench&) = delete;
  ~BlockBench() {
    stop_.store(true, std::memory_order_release);
    Wake();
    for (auto& th : workers_) th.join();
  }

  // Verifies `block` from `threads` threads (this one and `threads - 1`
  // workers) taking the next transfer from one shared counter; false if any
  // verification failed. The workers are those made ready by `Ready(threads)`.
  // With `raw`, the threads only recover the transfers' signers with the
  // curve library, as `BM_RecoverRaw` does.
  bool Verify(std::span<const BlockTransfer* const> block, int threads, bool raw = false) {
    job_ = block;
    raw_ = raw;
    job_workers_.store(threads - 1, std::memory_order_relaxed);
    cursor_.store(0, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    all_ok_.store(true, std::memory_order_relaxed);
    round_.fetch_add(1, std::memory_order_acq_rel);
    Work();
    while (done_.load(std::memory_order_acquire) < threads - 1) std::this_thread::yield();
    return all_ok_.load(std::memory_order_relaxed);
  }

  // Makes `threads - 1` workers wait for the next round running, as the
  // threads of a node's verification pool do when a block arrives, and
  // returns once they all do. Every other worker sleeps, so that it takes
  // nothing from the threads being measured.
  void Ready(int threads) {
    if (workers_.empty()) {
      for (int w = 0; w < kWorkers; ++w) workers_.emplace_back([this, w] { Loop(w); });
    }
    const std::uint64_t epoch = epoch_.fetch_add(1, std::memory_order_acq_rel) + 1;
    armed_.store(threads - 1, std::memory_order_release);
    Wake();
    for (int w = 0; w < threads - 1; ++w) {
      while (ready_[static_cast<std::size_t>(w)].load(std::memory_order_acquire) != epoch) {
        std::this_thread::yield();
      }
    }
  }

  static constexpr int kWorkers = 7;

 private:
  void Work() {
    for (std::size_t j = cursor_.fetch_add(1, std::memory_order_relaxed); j < job_.size();
         j = cursor_.fetch_add(1, std::memory_order_relaxed)) {
      const BlockTransfer& bt = *job_[j];
      bool ok = true;
      if (raw_) {
        for (const auto& sig : bt.cred.Sigs) ok = RawRecover(bt.hash, sig) && ok;
      } else {
        ok = !fx.VerifyTransfer(&bt.tx, &bt.in, &bt.cred, &out);
      }
      if (!ok) all_ok_.store(false, std::memory_order_relaxed);
    }
  }

  void Wake() {
    wake_.fetch_add(1, std::memory_order_acq_rel);
    wake_.notify_all();
  }

  // A worker: takes part in every round it was made ready for, spinning
  // while ready and sleeping otherwise.
  void Loop(int w) {
    std::uint64_t last_round = 0;
    for (;;) {
      const std::uint64_t wake = wake_.load(std::memory_order_acquire);
      if (stop_.load(std::memory_order_acquire)) return;
      const std::uint64_t round = round_.load(std::memory_order_acquire);
      if (round != last_round) {
        last_round = round;
        if (w < job_workers_.load(std::memory_order_relaxed)) {
          Work();
          done_.fetch_add(1, std::memory_order_acq_rel);
        }
        continue;
      }
      if (w < armed_.load(std::memory_order_acquire)) {
        // Ready until the round starts or the pool is made ready anew.
        const std::uint64_t epoch = epoch_.load(std::memory_order_acquire);
        ready_[static_cast<std::size_t>(w)].store(epoch, std::memory_order_release);
        while (round_.load(std::memory_order_acquire) == last_round &&
               epoch_.load(std::memory_order_acquire) == epoch &&
               !stop_.load(std::memory_order_acquire)) {
        }
        continue;
      }
      wake_.wait(wake, std::memory_order_acquire);
    }
  }

  std::vector<std::thread> workers_;
  std::array<std::atomic<std::uint64_t>, kWorkers> ready_{};
  std::atomic<std::uint64_t> epoch_{0};
  std::atomic<int> armed_{0};
  std::atomic<std::uint64_t> wake_{0};
  std::atomic<std::uint64_t> round_{0};
  std::atomic<bool> stop_{false};
  // Set by `Verify` before the round starts (the release of `round_`); read
  // only by the round's own workers, which `Verify` waits for.
  std::span<const BlockTransfer* const> job_;
  bool raw_ = false;
  std::atomic<int> job_workers_{0};
  std::atomic<std::size_t> cursor_{0};
  std::atomic<int> done_{0};
  std::atomic<bool> all_ok_{true};
};

void BM_VerifyBlock(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  static BlockBench b;
  if (!b.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  const int threads = static_cast<int>(state.range(0));
  std::vector<const BlockTransfer*> block(kBlockSize);
  std::vector<const BlockTransfer*> seen;
  std::vector<const BlockTransfer*> unseen;
  seen.reserve(kBlockSize);
  unseen.reserve(kBlockSize);
  Clock::duration verify_time{};
  Clock::duration raw_time{};
  for (auto _ : state) {
    seen.clear();
    unseen.clear();
    for (std::size_t j = 0; j < kBlockSize; ++j) {
      block[j] = &b.pool[b.next++ % kBlockPoolSize];
      (j % 10 < kSeenPerTen ? seen : unseen).push_back(block[j]);
    }
    // The mempool: verified before the block arrives, not timed.
    b.Ready(BlockBench::kWorkers + 1);
    if (!b.Verify(seen, BlockBench::kWorkers + 1)) {
      state.SkipWithError("verification failed");
      break;
    }
    b.Ready(threads);
    const Clock::time_point start = Clock::now();
    const bool ok = b.Verify(block, threads);
    const Clock::duration took = Clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    // The baseline, not in the iteration's time: the same threads recovering
    // the unseen transfers' signers with the curve library alone.
    b.Ready(threads);
    const Clock::time_point raw_start = Clock::now();
    const bool raw_ok = b.Verify(unseen, threads, true);
    raw_time += Clock::now() - raw_start;
    verify_time += took;
    if (!ok || !raw_ok) {
      state.SkipWithError("verification failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlockSize));
  if (raw_time.count() > 0) {
    state.counters["block_over_raw"] =
        static_cast<double>(verify_time.count()) / static_cast<double>(raw_time.count());
  }
}
BENCHMARK(BM_VerifyBlock)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime();

void BM_RecoverRawThreads(benchmark::State& state) {
  Bench& b = Shared();
  if (!b.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  // Threads start far apart in the pool; nothing is cached here anyway.
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * (kPoolSize / 8);
  for (auto _ : state) {
    const SignedTx& s = b.pool[i++ % kPoolSize];
    if (!RawRecover(s.hash, s.cred.Sigs.front())) {
      state.SkipWithError("recovery failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_RecoverRawThreads)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace
