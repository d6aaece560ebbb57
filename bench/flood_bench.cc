// Hash flooding: inputs whose keys are chosen to share hash buckets, each
// against a benign twin of the same size, alternating in one loop; the
// `crafted_over_benign` counter is the ratio of their times (a reader that
// floods would show it growing with the input, quadratically).
//
// - Map*: 29,000 entries (261 KB, under the codec manager's default size
//   limit) read into a record's `std::unordered_map<uint64_t, uint8_t>`; the
//   crafted keys are multiples of the bucket count the standard library's
//   map reaches, which its identity hash of integers puts into one bucket.
//   With the standard hasher the reader refuses them (`errCrowdedMapKeys`)
//   once the buckets' walks pass their budget; `MapKeyed` reads the same
//   bytes into a map with the keyed hasher, which takes them all.
// - Set*: `Set<uint64_t>::UnmarshalJSON` of [P, 2P, ..., 80000P], P the
//   bucket count after `reserve(80000)` (867 KB), against [1, ..., 80000].
// - BiMap*: a `BiMap<uint64_t, uint64_t>` JSON object with those numbers as
//   both names and values, against 1..80000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/crypto/hashing/keyed_hash.h"
#include "tev/math/set/set.h"
#include "tev/reflect/field.h"
#include "tev/utils/bimap/bimap.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using tev::reflect::FieldOf;
using tev::reflect::Fields;

template <class Hash>
struct Counts {
  std::unordered_map<std::uint64_t, std::uint8_t, Hash> M;
  static constexpr std::string_view kTypeName = "bench.Counts";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Counts::M>("M", R"(serialize:"true")"));
  }
};
using PlainCounts = Counts<std::hash<std::uint64_t>>;
using KeyedCounts = Counts<tev::hashing::KeyedHasher<std::uint64_t>>;

void Put(Bytes& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Version 0, then the map of `keys` (ascending) to 1.
Bytes MapBytes(const std::vector<std::uint64_t>& keys) {
  Bytes out{0, 0};
  Put(out, keys.size(), 4);
  for (const std::uint64_t k : keys) {
    Put(out, k, 8);
    out.push_back(1);
  }
  return out;
}

// 1..n and their multiples of `step`.
struct Keys {
  std::vector<std::uint64_t> benign;
  std::vector<std::uint64_t> crafted;
};
Keys MakeKeys(std::size_t n, std::uint64_t step) {
  Keys k;
  for (std::uint64_t i = 1; i <= n; ++i) {
    k.benign.push_back(i);
    k.crafted.push_back(i * step);
  }
  return k;
}

std::uint64_t GrownBucketCount(std::size_t n) {
  std::unordered_map<std::uint64_t, std::uint8_t> m;
  for (std::uint64_t i = 0; i < n; ++i) m.emplace(i, 0);
  return m.bucket_count();
}

std::uint64_t ReservedBucketCount(std::size_t n) {
  std::unordered_set<std::uint64_t> s;
  s.reserve(n);
  return s.bucket_count();
}

// `crafted` and `benign` alternately, `kBatch` calls each per iteration,
// timed apart.
template <class Crafted, class Benign>
void RunPair(benchmark::State& state, const Crafted& crafted, const Benign& benign) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 4;
  Clock::duration crafted_time{};
  Clock::duration benign_time{};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) crafted();
    const Clock::time_point t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) benign();
    const Clock::time_point t2 = Clock::now();
    crafted_time += t1 - t0;
    benign_time += t2 - t1;
  }
  if (benign_time.count() > 0) {
    state.counters["crafted_over_benign"] =
        static_cast<double>(crafted_time.count()) / static_cast<double>(benign_time.count());
  }
  state.counters["crafted_ms"] =
      benchmark::Counter(std::chrono::duration<double, std::milli>(crafted_time).count() / kBatch,
                         benchmark::Counter::kAvgIterations);
  state.counters["benign_ms"] =
      benchmark::Counter(std::chrono::duration<double, std::milli>(benign_time).count() / kBatch,
                         benchmark::Counter::kAvgIterations);
}

template <class Record>
void RunMap(benchmark::State& state, bool crafted_refused) {
  constexpr std::size_t kEntries = 29000;
  const Keys keys = MakeKeys(kEntries, GrownBucketCount(kEntries));
  const Bytes crafted = MapBytes(keys.crafted);
  const Bytes benign = MapBytes(keys.benign);
  auto m = tev::codec::NewDefaultManager();
  if (m->RegisterCodec(0, tev::linearcodec::NewDefault())) {
    state.SkipWithError("no codec");
    return;
  }
  const auto read = [&m](const Bytes& bytes) {
    Record r;
    const tev::Result<std::uint16_t> v = m->Unmarshal(bytes, &r);
    benchmark::DoNotOptimize(r);
    return v.has_value();
  };
  if (!read(benign) || read(crafted) == crafted_refused) {
    state.SkipWithError("unexpected result");
    return;
  }
  state.counters["input_bytes"] = static_cast<double>(crafted.size());
  RunPair(state, [&] { read(crafted); }, [&] { read(benign); });
}

void BM_MapFloodRefused(benchmark::State& state) { RunMap<PlainCounts>(state, true); }
void BM_MapFloodKeyed(benchmark::State& state) { RunMap<KeyedCounts>(state, false); }

std::string JsonList(const std::vector<std::uint64_t>& v) {
  std::string out = "[";
  for (const std::uint64_t x : v) out += std::to_string(x) + ",";
  out.back() = ']';
  return out;
}

std::string JsonObject(const std::vector<std::uint64_t>& v) {
  std::string out = "{";
  for (const std::uint64_t x : v) out += "\"" + std::to_string(x) + "\":" + std::to_string(x) + ",";
  out.back() = '}';
  return out;
}

constexpr std::size_t kJsonEntries = 80000;

void BM_SetFlood(benchmark::State& state) {
  const Keys keys = MakeKeys(kJsonEntries, ReservedBucketCount(kJsonEntries));
  const std::string crafted = JsonList(keys.crafted);
  const std::string benign = JsonList(keys.benign);
  const auto read = [](const std::string& text) {
    tev::set::Set<std::uint64_t> s;
    const bool ok = !s.UnmarshalJSON(text);
    benchmark::DoNotOptimize(s);
    return ok && s.Len() == kJsonEntries;
  };
  if (!read(crafted) || !read(benign)) {
    state.SkipWithError("a set did not read");
    return;
  }
  state.counters["input_bytes"] = static_cast<double>(crafted.size());
  RunPair(state, [&] { read(crafted); }, [&] { read(benign); });
}

void BM_BiMapFlood(benchmark::State& state) {
  const Keys keys = MakeKeys(kJsonEntries, ReservedBucketCount(kJsonEntries));
  const std::string crafted = JsonObject(keys.crafted);
  const std::string benign = JsonObject(keys.benign);
  const auto read = [](const std::string& text) {
    auto m = tev::bimap::BiMap<std::uint64_t, std::uint64_t>::New();
    const bool ok = !m.UnmarshalJSON(text);
    benchmark::DoNotOptimize(m);
    return ok && m.Len() == kJsonEntries;
  };
  if (!read(crafted) || !read(benign)) {
    state.SkipWithError("a map did not read");
    return;
  }
  state.counters["input_bytes"] = static_cast<double>(crafted.size());
  RunPair(state, [&] { read(crafted); }, [&] { read(benign); });
}

}  // namespace

BENCHMARK(BM_MapFloodRefused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFloodKeyed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetFlood)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BiMapFlood)->Unit(benchmark::kMillisecond);
