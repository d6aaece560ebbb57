// Public-key recovery: the cost of the recovery caches against the curve
// library on its own.
//
//   BM_RecoverRaw   the baseline: the library's compact-signature parse,
//                   recovery and compressed serialisation, nothing else.
//   BM_RecoverMiss  RecoverCacheType::RecoverPublicKeyFromHash on a signature
//                   that neither the owner's cache nor the package-wide cache
//                   holds (the pool cycles through more signatures than both
//                   caches keep, so every lookup misses and every store evicts).
//   BM_RecoverHit   the same call on one signature over and over (a hit in
//                   the owner's cache).
//   BM_RecoverAddressHit
//                   RecoverCacheType::RecoverAddressFromHash on the same
//                   signature over and over: the lock-free hit that
//                   verification takes.
//   BM_RecoverMissVsRaw
//                   one raw recovery and one cache miss per iteration, timed
//                   separately; `miss_over_raw` is the ratio of their total
//                   times, which drifting clock speed and neighbours on a busy
//                   machine affect alike.
//
// The first four report `allocs_per_iter`, the heap allocations made through
// operator new per iteration; a hit must make none.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/context.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/crypto/secp256k1/recover.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Counts every allocation of the process. Weak, so that another benchmark file
// with the same idea does not break the link; deallocation stays the default
// (free), which matches the malloc used here.
__attribute__((weak)) void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

namespace {

using tev::secp256k1::Context;

// The owner cache size the secp256k1 Fx uses.
constexpr int kOwnerCacheSize = 256;
// More than both caches together hold, so that cycling through it always
// misses.
constexpr std::size_t kPoolSize = 8192;

struct Signed {
  tev::hashing::Hash256 hash;
  std::array<std::uint8_t, 65> sig;
};

const std::vector<Signed>& Pool() {
  static const std::vector<Signed> pool = [] {
    std::vector<Signed> out;
    out.reserve(kPoolSize);
    const tev::secp256k1::PrivateKey key =
        tev::secp256k1::NewPrivateKey().value_or(tev::secp256k1::PrivateKey{});
    for (std::size_t i = 0; i < kPoolSize; ++i) {
      const std::array<std::uint8_t, 8> seed = {
          static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16),
          static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
      Signed s{};
      s.hash = tev::hashing::ComputeHash256Array(seed);
      s.sig = key.SignHash(s.hash).value_or(std::array<std::uint8_t, 65>{});
      out.push_back(s);
    }
    return out;
  }();
  return pool;
}

void ReportAllocations(benchmark::State& state, std::uint64_t before) {
  const std::uint64_t made = allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs_per_iter"] =
      benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
}

// The library alone: parse, recover, serialise compressed.
bool RawRecover(const Signed& s) {
  const secp256k1_context* ctx = Context();
  secp256k1_ecdsa_recoverable_signature sig;
  secp256k1_pubkey pubkey;
  std::array<std::uint8_t, 33> out;
  std::size_t len = out.size();
  const bool ok =
      secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, s.sig.data(), s.sig[64]) ==
          1 &&
      secp256k1_ecdsa_recover(ctx, &pubkey, &sig, s.hash.data()) == 1 &&
      secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pubkey, SECP256K1_EC_COMPRESSED) == 1;
  benchmark::DoNotOptimize(out);
  return ok;
}

// The next signature that neither cache holds. The position is carried over
// between the runs the framework makes, so that no run starts again on
// signatures the package-wide cache still holds.
const Signed& NextUnseen() {
  static std::size_t next = 0;
  const auto& pool = Pool();
  return pool[next++ % pool.size()];
}

bool CachedRecover(const tev::secp256k1::RecoverCacheType& owner, const Signed& s) {
  auto key = owner.RecoverPublicKeyFromHash(s.hash, s.sig);
  benchmark::DoNotOptimize(key);
  return key.has_value();
}

void BM_RecoverRaw(benchmark::State& state) {
  const auto& pool = Pool();
  std::size_t i = 0;
  const std::uint64_t before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    if (!RawRecover(pool[i++ % pool.size()])) {
      state.SkipWithError("recovery failed");
      break;
    }
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_RecoverRaw);

void BM_RecoverMiss(benchmark::State& state) {
  Pool();
  const auto owner = tev::secp256k1::NewRecoverCache(kOwnerCacheSize);
  const std::uint64_t before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    if (!CachedRecover(*owner, NextUnseen())) {
      state.SkipWithError("recovery failed");
      break;
    }
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_RecoverMiss);

void BM_RecoverHit(benchmark::State& state) {
  const Signed& s = Pool().front();
  const auto owner = tev::secp256k1::NewRecoverCache(kOwnerCacheSize);
  if (!owner->RecoverPublicKeyFromHash(s.hash, s.sig)) {
    state.SkipWithError("recovery failed");
    return;
  }
  const std::uint64_t before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    auto key = owner->RecoverPublicKeyFromHash(s.hash, s.sig);
    benchmark::DoNotOptimize(key);
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_RecoverHit);

void BM_RecoverAddressHit(benchmark::State& state) {
  const Signed& s = Pool().front();
  const auto owner = tev::secp256k1::NewRecoverCache(kOwnerCacheSize);
  if (!owner->RecoverAddressFromHash(s.hash, s.sig)) {
    state.SkipWithError("recovery failed");
    return;
  }
  const std::uint64_t before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    auto address = owner->RecoverAddressFromHash(s.hash, s.sig);
    benchmark::DoNotOptimize(address);
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_RecoverAddressHit);

void BM_RecoverMissVsRaw(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto& pool = Pool();
  const auto owner = tev::secp256k1::NewRecoverCache(kOwnerCacheSize);
  std::size_t i = 0;
  Clock::duration raw{};
  Clock::duration miss{};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    const bool raw_ok = RawRecover(pool[i++ % pool.size()]);
    const Clock::time_point t1 = Clock::now();
    const bool miss_ok = CachedRecover(*owner, NextUnseen());
    const Clock::time_point t2 = Clock::now();
    if (!raw_ok || !miss_ok) {
      state.SkipWithError("recovery failed");
      break;
    }
    raw += t1 - t0;
    miss += t2 - t1;
  }
  if (raw.count() > 0) {
    state.counters["miss_over_raw"] =
        static_cast<double>(miss.count()) / static_cast<double>(raw.count());
  }
}
BENCHMARK(BM_RecoverMissVsRaw);

}  // namespace
