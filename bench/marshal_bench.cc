// Benchmarks of the codec manager writing and reading records, each against
// a hand-written big-endian encoder of the same bytes into a fresh vector, or
// a hand-written decoder of the same bytes into a fresh record. The
// `...VsManual` benchmarks run each pair alternately in one loop and report
// the ratio of their times (`codec_over_manual`).
//
// Every benchmark reports `allocs`: heap allocations per iteration, counted
// by a `malloc` of this binary that forwards to the C library. Counting at
// `malloc` sees every allocation whichever `operator new` the binary ends up
// with (other benchmark files replace `operator new` to count their own).
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/ids/short_id.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace {
std::atomic<std::uint64_t> mallocs{0};
}  // namespace

extern "C" void* __libc_malloc(std::size_t size);  // NOLINT: the C library's own allocator

extern "C" void* malloc(std::size_t size) noexcept {  // NOLINT: counts, then forwards
  mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

namespace {

using tev::secp256k1fx::Credential;
using tev::secp256k1fx::TransferOutput;
using Bytes = std::vector<std::uint8_t>;

class AllocCounter {
 public:
  explicit AllocCounter(benchmark::State& state)
      : state_(state), start_(mallocs.load(std::memory_order_relaxed)) {}
  ~AllocCounter() {
    const auto made = static_cast<double>(mallocs.load(std::memory_order_relaxed) - start_);
    state_.counters["allocs"] = benchmark::Counter(made, benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  std::uint64_t start_;
};

void PutLong(std::uint8_t* at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}
void PutInt(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

TransferOutput Output() {
  TransferOutput out;
  out.Amt = 12345;
  out.Locktime = 54321;
  out.Threshold = 1;
  tev::ids::ShortID a, b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<std::uint8_t>(i);
    b[i] = static_cast<std::uint8_t>(0x80 + i);
  }
  out.Addrs = {a, b};
  return out;
}

Credential TwoSignatures() {
  Credential cred;
  cred.Sigs.resize(2);
  for (std::size_t i = 0; i < 65; ++i) {
    cred.Sigs[0][i] = static_cast<std::uint8_t>(i);
    cred.Sigs[1][i] = static_cast<std::uint8_t>(0x40 + i);
  }
  return cred;
}

// The baselines: version 0, then the fields, written by hand.
Bytes EncodeOutput(const TransferOutput& out) {
  Bytes b(2 + 8 + 8 + 4 + 4 + 20 * out.Addrs.size());
  std::uint8_t* at = b.data();
  at[0] = 0;
  at[1] = 0;
  PutLong(at + 2, out.Amt);
  PutLong(at + 10, out.Locktime);
  PutInt(at + 18, out.Threshold);
  PutInt(at + 22, static_cast<std::uint32_t>(out.Addrs.size()));
  at += 26;
  for (const tev::ids::ShortID& addr : out.Addrs) {
    std::memcpy(at, addr.data(), addr.size());
    at += addr.size();
  }
  return b;
}

Bytes EncodeCredential(const Credential& cred) {
  Bytes b(2 + 4 + 65 * cred.Sigs.size());
  std::uint8_t* at = b.data();
  at[0] = 0;
  at[1] = 0;
  PutInt(at + 2, static_cast<std::uint32_t>(cred.Sigs.size()));
  at += 6;
  for (const auto& sig : cred.Sigs) {
    std::memcpy(at, sig.data(), sig.size());
    at += sig.size();
  }
  return b;
}

std::unique_ptr<tev::codec::Manager> DefaultManager() {
  auto m = tev::codec::NewDefaultManager();
  if (m->RegisterCodec(0, tev::linearcodec::NewDefault())) return nullptr;
  return m;
}

// Runs `Marshal` of `value`, first checking that it gives the baseline's bytes.
template <class T>
void RunMarshal(benchmark::State& state, const T& value, const Bytes& want) {
  const auto m = DefaultManager();
  const tev::Result<Bytes> first = m == nullptr ? tev::Result<Bytes>() : m->Marshal(0, &value);
  if (m == nullptr || !first || *first != want) {
    state.SkipWithError("Marshal does not give the baseline's bytes");
    return;
  }
  AllocCounter count(state);
  for (auto _ : state) {
    tev::Result<Bytes> bytes = m->Marshal(0, &value);
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_MarshalTransferOutput(benchmark::State& state) {
  const TransferOutput out = Output();
  RunMarshal(state, out, EncodeOutput(out));
}

void BM_MarshalTransferOutputManual(benchmark::State& state) {
  const TransferOutput out = Output();
  AllocCounter count(state);
  for (auto _ : state) {
    Bytes bytes = EncodeOutput(out);
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_MarshalCredential(benchmark::State& state) {
  const Credential cred = TwoSignatures();
  RunMarshal(state, cred, EncodeCredential(cred));
}

void BM_MarshalCredentialManual(benchmark::State& state) {
  const Credential cred = TwoSignatures();
  AllocCounter count(state);
  for (auto _ : state) {
    Bytes bytes = EncodeCredential(cred);
    benchmark::DoNotOptimize(bytes);
  }
}

// The baselines of reading: the same checks the codec makes (length, version,
// counts against the bytes left, nothing left over), written by hand.
std::uint64_t GetLong(const std::uint8_t* at) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | at[i];
  return v;
}
std::uint32_t GetInt(const std::uint8_t* at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | at[i];
  return v;
}

bool DecodeOutput(const Bytes& b, TransferOutput& out) {
  if (b.size() < 26 || b[0] != 0 || b[1] != 0) return false;
  out.Amt = GetLong(b.data() + 2);
  out.Locktime = GetLong(b.data() + 10);
  out.Threshold = GetInt(b.data() + 18);
  const std::uint32_t n = GetInt(b.data() + 22);
  if (n > 0x7FFFFFFF || n > (b.size() - 26) / 20 || b.size() - 26 != 20 * std::size_t{n}) {
    return false;
  }
  out.Addrs.resize(n);
  std::memcpy(out.Addrs.data(), b.data() + 26, 20 * std::size_t{n});
  return true;
}

bool DecodeCredential(const Bytes& b, Credential& cred) {
  if (b.size() < 6 || b[0] != 0 || b[1] != 0) return false;
  const std::uint32_t n = GetInt(b.data() + 2);
  if (n > 0x7FFFFFFF || n > (b.size() - 6) / 65 || b.size() - 6 != 65 * std::size_t{n}) {
    return false;
  }
  cred.Sigs.resize(n);
  std::memcpy(cred.Sigs.data(), b.data() + 6, 65 * std::size_t{n});
  return true;
}

// Runs `Unmarshal` of `bytes` into a fresh record, first checking that it
// reads back what the baseline's bytes were made from.
template <class T>
void RunUnmarshal(benchmark::State& state, const T& value, const Bytes& bytes) {
  const auto m = DefaultManager();
  T first;
  if (m == nullptr || !m->Unmarshal(bytes, &first) ||
      m->Marshal(0, &first).value_or(Bytes{}) != m->Marshal(0, &value).value_or(Bytes{1})) {
    state.SkipWithError("Unmarshal does not read back the baseline's record");
    return;
  }
  AllocCounter count(state);
  for (auto _ : state) {
    T got;
    tev::Result<std::uint16_t> version = m->Unmarshal(bytes, &got);
    benchmark::DoNotOptimize(version);
    benchmark::DoNotOptimize(got);
  }
}

void BM_UnmarshalTransferOutput(benchmark::State& state) {
  const TransferOutput out = Output();
  RunUnmarshal(state, out, EncodeOutput(out));
}

void BM_UnmarshalTransferOutputManual(benchmark::State& state) {
  const Bytes bytes = EncodeOutput(Output());
  AllocCounter count(state);
  for (auto _ : state) {
    TransferOutput got;
    bool ok = DecodeOutput(bytes, got);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(got);
  }
}

void BM_UnmarshalCredential(benchmark::State& state) {
  const Credential cred = TwoSignatures();
  RunUnmarshal(state, cred, EncodeCredential(cred));
}

void BM_UnmarshalCredentialManual(benchmark::State& state) {
  const Bytes bytes = EncodeCredential(TwoSignatures());
  AllocCounter count(state);
  for (auto _ : state) {
    Credential got;
    bool ok = DecodeCredential(bytes, got);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(got);
  }
}

// The codec and its hand-written baseline alternating in one loop, `kBatch`
// calls of each per iteration, timed apart: `codec_over_manual` is the ratio
// of their total times. Both halves meet the same clock speed and
// neighbours, so the ratio holds on a machine whose speed drifts between the
// separate benchmarks above.
template <class Codec, class Manual>
void RunAgainstManual(benchmark::State& state, const Codec& codec, const Manual& manual) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 128;
  Clock::duration codec_time{};
  Clock::duration manual_time{};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) codec();
    const Clock::time_point t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) manual();
    const Clock::time_point t2 = Clock::now();
    codec_time += t1 - t0;
    manual_time += t2 - t1;
  }
  if (manual_time.count() > 0) {
    state.counters["codec_over_manual"] =
        static_cast<double>(codec_time.count()) / static_cast<double>(manual_time.count());
  }
}

template <class T>
void MarshalAgainstManual(benchmark::State& state, const T& value, Bytes (*encode)(const T&)) {
  const auto m = DefaultManager();
  const tev::Result<Bytes> first = m == nullptr ? tev::Result<Bytes>() : m->Marshal(0, &value);
  if (m == nullptr || !first || *first != encode(value)) {
    state.SkipWithError("Marshal does not give the baseline's bytes");
    return;
  }
  RunAgainstManual(
      state,
      [&] {
        tev::Result<Bytes> bytes = m->Marshal(0, &value);
        benchmark::DoNotOptimize(bytes);
      },
      [&] {
        Bytes bytes = encode(value);
        benchmark::DoNotOptimize(bytes);
      });
}

template <class T>
void UnmarshalAgainstManual(benchmark::State& state, const T& value, const Bytes& bytes,
                            bool (*decode)(const Bytes&, T&)) {
  const auto m = DefaultManager();
  T first;
  T by_hand;
  if (m == nullptr || !m->Unmarshal(bytes, &first) || !decode(bytes, by_hand) ||
      m->Marshal(0, &first).value_or(Bytes{}) != m->Marshal(0, &value).value_or(Bytes{1}) ||
      m->Marshal(0, &by_hand).value_or(Bytes{}) != m->Marshal(0, &value).value_or(Bytes{1})) {
    state.SkipWithError("Unmarshal does not read back the baseline's record");
    return;
  }
  RunAgainstManual(
      state,
      [&] {
        T got;
        tev::Result<std::uint16_t> version = m->Unmarshal(bytes, &got);
        benchmark::DoNotOptimize(version);
        benchmark::DoNotOptimize(got);
      },
      [&] {
        T got;
        bool ok = decode(bytes, got);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(got);
      });
}

void BM_MarshalTransferOutputVsManual(benchmark::State& state) {
  MarshalAgainstManual(state, Output(), &EncodeOutput);
}
void BM_MarshalCredentialVsManual(benchmark::State& state) {
  MarshalAgainstManual(state, TwoSignatures(), &EncodeCredential);
}
void BM_UnmarshalTransferOutputVsManual(benchmark::State& state) {
  UnmarshalAgainstManual(state, Output(), EncodeOutput(Output()), &DecodeOutput);
}
void BM_UnmarshalCredentialVsManual(benchmark::State& state) {
  UnmarshalAgainstManual(state, TwoSignatures(), EncodeCredential(TwoSignatures()),
                         &DecodeCredential);
}

BENCHMARK(BM_MarshalTransferOutput);
BENCHMARK(BM_MarshalTransferOutputManual);
BENCHMARK(BM_MarshalCredential);
BENCHMARK(BM_MarshalCredentialManual);
BENCHMARK(BM_UnmarshalTransferOutput);
BENCHMARK(BM_UnmarshalTransferOutputManual);
BENCHMARK(BM_UnmarshalCredential);
BENCHMARK(BM_UnmarshalCredentialManual);
BENCHMARK(BM_MarshalTransferOutputVsManual);
BENCHMARK(BM_MarshalCredentialVsManual);
BENCHMARK(BM_UnmarshalTransferOutputVsManual);
BENCHMARK(BM_UnmarshalCredentialVsManual);

}  // namespace
