// The batch verifier (`batch::Verifier`, oneTBB) against a plain pool of
// kept threads doing the same work, each against bare public-key recovery
// from its own threads.
//
//   BM_VerifyBatch/T/manual_time
//                          a block of 1000 transfers spent by 2-of-3 owners
//                          (two signatures each), 70 % never seen before and
//                          30 % verified once beforehand (as from a mempool,
//                          not timed), verified by a `batch::Verifier` of T
//                          threads; items_per_second is transfers per
//                          second. After each block the same verifier's
//                          threads recover the unseen transfers' signers
//                          with the curve library alone (1400 recoveries, a
//                          batch over an extension that only recovers):
//                          `batch_over_raw` is the block's time over that
//                          one's. Its value at 1 thread over its value at T
//                          threads is the batch's speed-up relative to bare
//                          recovery's, which drifting clock speed and busy
//                          neighbours affect alike.
//   BM_VerifyBatchPlainPool/T/manual_time
//                          the same blocks and baseline on a plain pool:
//                          T - 1 kept std::threads that sleep between batches
//                          and, with the calling thread, take the next item
//                          from a shared counter (`pool_over_raw`). The two
//                          pools are measured side by side in one run.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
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
#include "tev/vms/batch/verifier.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/test_vm.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace {

using tev::Error;
using tev::batch::Item;
using tev::secp256k1fx::Credential;
using tev::secp256k1fx::TransferInput;
using tev::secp256k1fx::TransferOutput;

constexpr std::size_t kBlockSize = 1000;
constexpr std::size_t kSeenPerTen = 3;
// A transfer comes round again only after more than 8000 other signatures
// went through both recovery caches.
constexpr std::size_t kPoolSize = 4096;

// A transaction that also carries the hash of its bytes, for the baseline.
struct HashedTx final : tev::secp256k1fx::UnsignedTx {
  std::vector<std::uint8_t> bytes;
  tev::hashing::Hash256 hash{};
  std::span<const std::uint8_t> Bytes() const override { return bytes; }
};

struct Transfer {
  HashedTx tx;
  TransferInput in;
  Credential cred;
};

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

inline constinit const tev::errors::Sentinel errRawFailed{"raw recovery failed"};

// The baseline as an extension: a transfer's "verification" is the bare
// recovery of its credential's signers.
class RawExtension final : public tev::secp256k1fx::Extension {
 public:
  Error Initialize(tev::secp256k1fx::VM*) override { return {}; }
  Error Bootstrapping() override { return {}; }
  Error Bootstrapped() override { return {}; }
  Error VerifyTransfer(const tev::secp256k1fx::UnsignedTx* tx, const tev::reflect::Any&,
                       const tev::reflect::Any& cred, const tev::reflect::Any&) const override {
    const auto* hashed = static_cast<const HashedTx*>(tx);
    bool ok = true;
    for (const auto& sig : (*cred.As<Credential>())->Sigs) ok = RawRecover(hashed->hash, sig) && ok;
    return ok ? Error() : Error(errRawFailed);
  }
  Error VerifyOperation(const tev::secp256k1fx::UnsignedTx*, const tev::reflect::Any&,
                        const tev::reflect::Any&,
                        std::span<const tev::reflect::Any>) const override {
    return errRawFailed;
  }
};

// A plain pool: `threads - 1` kept threads sleeping on an atomic between
// batches; a batch wakes them and they take items from a shared counter with
// the calling thread.
class PlainPool {
 public:
  explicit PlainPool(int threads) {
    for (int w = 1; w < threads; ++w) workers_.emplace_back([this] { Loop(); });
  }
  PlainPool(const PlainPool&) = delete;
  PlainPool& operator=(const PlainPool&) = delete;
  ~PlainPool() {
    stop_.store(true, std::memory_order_release);
    round_.fetch_add(1, std::memory_order_acq_rel);
    round_.notify_all();
    for (auto& t : workers_) t.join();
  }

  void Verify(const tev::secp256k1fx::Extension& fx, std::span<const Item> items,
              std::span<Error> results) {
    fx_ = &fx;
    items_ = items;
    results_ = results;
    next_.store(0, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    round_.fetch_add(1, std::memory_order_acq_rel);
    round_.notify_all();
    Work();
    const int workers = static_cast<int>(workers_.size());
    for (int d = done_.load(std::memory_order_acquire); d < workers;
         d = done_.load(std::memory_order_acquire)) {
      done_.wait(d, std::memory_order_acquire);
    }
  }

 private:
  void Work() {
    for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < items_.size();
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
      const Item& item = items_[i];
      results_[i] = fx_->VerifyTransfer(item.tx, item.in, item.cred, item.utxo);
    }
  }

  void Loop() {
    std::uint64_t seen = 0;
    for (;;) {
      round_.wait(seen, std::memory_order_acquire);
      seen = round_.load(std::memory_order_acquire);
      if (stop_.load(std::memory_order_acquire)) return;
      Work();
      done_.fetch_add(1, std::memory_order_acq_rel);
      done_.notify_one();
    }
  }

  std::vector<std::thread> workers_;
  std::atomic<std::uint64_t> round_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int> done_{0};
  std::atomic<std::size_t> next_{0};
  const tev::secp256k1fx::Extension* fx_ = nullptr;
  std::span<const Item> items_;
  std::span<Error> results_;
};

// One bootstrapped Fx and a pool of transfers of one 2-of-3 output, each
// pair of the three owners signing in turn.
struct BatchBench {
  tev::secp256k1fx::TestVM vm;
  tev::secp256k1fx::Fx fx;
  RawExtension raw;
  TransferOutput out;
  std::vector<Transfer> pool;
  std::size_t next = 0;
  bool ok = false;

  BatchBench() {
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
    std::ranges::sort(keys, {}, [](const auto& k) { return k.Address(); });
    out.Amt = 1;
    out.Threshold = 2;
    for (const auto& k : keys) out.Addrs.push_back(k.Address());

    constexpr std::array<std::array<std::uint32_t, 2>, 3> kPairs = {{{0, 1}, {0, 2}, {1, 2}}};
    pool.resize(kPoolSize);
    std::atomic<bool> signed_all{true};
    constexpr std::size_t kSigners = 8;
    std::vector<std::thread> signers;
    signers.reserve(kSigners);
    for (std::size_t t = 0; t < kSigners; ++t) {
      signers.emplace_back([&, t] {
        for (std::size_t i = t; i < pool.size(); i += kSigners) {
          Transfer& tr = pool[i];
          tr.tx.bytes.assign(256, 0xcd);
          for (std::size_t b = 0; b < 8; ++b) {
            tr.tx.bytes[b] = static_cast<std::uint8_t>(((std::uint64_t{3} << 40) + i) >> (8 * b));
          }
          tr.tx.hash = tev::hashing::ComputeHash256Array(tr.tx.bytes);
          const auto& pair = kPairs[i % kPairs.size()];
          tr.in.Amt = 1;
          tr.in.SigIndices = {pair[0], pair[1]};
          for (const std::uint32_t k : pair) {
            const auto sig = keys[k].SignHash(tr.tx.hash);
            if (!sig) {
              signed_all = false;
              return;
            }
            tr.cred.Sigs.push_back(*sig);
          }
        }
      });
    }
    for (auto& th : signers) th.join();
    ok = signed_all;
  }

  Item ItemOf(const Transfer& t) const { return Item::Transfer(&t.tx, &t.in, &t.cred, &out); }
};

BatchBench& Shared() {
  static BatchBench bench;
  return bench;
}

bool AllOk(std::span<const Error> results) {
  return tev::batch::FirstFailure(results) == results.size();
}

// The loop both pools share: `run(fx, items, results)` verifies on the pool
// under test, `mempool(items, results)` on all the machine's threads.
template <class RunBatch>
void BlockLoop(benchmark::State& state, RunBatch&& run, const char* counter) {
  using Clock = std::chrono::steady_clock;
  BatchBench& b = Shared();
  if (!b.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  auto mempool = tev::batch::Verifier::New(b.fx, {});
  if (!mempool) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::vector<Item> block;
  std::vector<Item> seen;
  std::vector<Item> unseen;
  std::vector<Error> results(kBlockSize);
  Clock::duration verify_time{};
  Clock::duration raw_time{};
  for (auto _ : state) {
    block.clear();
    seen.clear();
    unseen.clear();
    for (std::size_t j = 0; j < kBlockSize; ++j) {
      const Item item = b.ItemOf(b.pool[b.next++ % kPoolSize]);
      block.push_back(item);
      (j % 10 < kSeenPerTen ? seen : unseen).push_back(item);
    }
    // The mempool: verified before the block arrives, not timed.
    if (Error err = (*mempool)->Verify(seen, std::span(results).first(seen.size()));
        err || !AllOk(std::span(results).first(seen.size()))) {
      state.SkipWithError("verification failed");
      break;
    }
    const Clock::time_point start = Clock::now();
    run(b.fx, std::span<const Item>(block), std::span<Error>(results));
    const Clock::duration took = Clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    const bool ok = AllOk(results);
    // The baseline, not in the iteration's time: the same pool recovering
    // the unseen transfers' signers with the curve library alone.
    const Clock::time_point raw_start = Clock::now();
    run(b.raw, std::span<const Item>(unseen), std::span(results).first(unseen.size()));
    raw_time += Clock::now() - raw_start;
    verify_time += took;
    if (!ok || !AllOk(std::span(results).first(unseen.size()))) {
      state.SkipWithError("verification failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlockSize));
  if (raw_time.count() > 0) {
    state.counters[counter] =
        static_cast<double>(verify_time.count()) / static_cast<double>(raw_time.count());
  }
}

void BM_VerifyBatch(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  BatchBench& b = Shared();
  // One verifier per extension, as a host keeps one; both use oneTBB's
  // threads.
  auto verifier = tev::batch::Verifier::New(b.fx, {.threads = threads});
  auto raw = tev::batch::Verifier::New(b.raw, {.threads = threads});
  if (!verifier || !raw) {
    state.SkipWithError("set-up failed");
    return;
  }
  BlockLoop(
      state,
      [&](const tev::secp256k1fx::Extension& fx, std::span<const Item> items,
          std::span<Error> results) {
        const auto& v = &fx == &b.raw ? *raw : *verifier;
        if (Error err = v->Verify(items, results)) state.SkipWithError("batch failed");
      },
      "batch_over_raw");
}
BENCHMARK(BM_VerifyBatch)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime();

void BM_VerifyBatchPlainPool(benchmark::State& state) {
  PlainPool pool(static_cast<int>(state.range(0)));
  BlockLoop(
      state,
      [&](const tev::secp256k1fx::Extension& fx, std::span<const Item> items,
          std::span<Error> results) { pool.Verify(fx, items, results); },
      "pool_over_raw");
}
BENCHMARK(BM_VerifyBatchPlainPool)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime();

}  // namespace
