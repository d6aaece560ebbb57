// Base58 decoding of long texts: the long method against the quadratic one
// (the baseline); CB58 of large payloads against hashing them; and CB58 of an
// identifier against hashing its bytes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "tev/crypto/cb58/base58.h"
#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"

namespace {

std::vector<std::uint8_t> RandomDigits(std::size_t n) {
  std::mt19937 rng(1);
  std::vector<std::uint8_t> digits(n);
  for (auto& d : digits) d = static_cast<std::uint8_t>(rng() % 58);
  digits[0] = 57;
  return digits;
}

void BM_DigitsQuadratic(benchmark::State& state) {
  const auto digits = RandomDigits(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(tev::cb58::internal::DigitsToBytesQuadratic(digits));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DigitsQuadratic)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond);

void BM_DigitsLong(benchmark::State& state) {
  const auto digits = RandomDigits(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tev::cb58::internal::DigitsToBytesLong(digits));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DigitsLong)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 22)
    ->Unit(benchmark::kMillisecond);

// The public decoder on a text of 3 million digits.
void BM_Base58DecodeLong(benchmark::State& state) {
  std::string text(3'000'000, 'z');
  for (auto _ : state) benchmark::DoNotOptimize(tev::cb58::Base58Decode(text));
}
BENCHMARK(BM_Base58DecodeLong)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> RandomBytes(std::size_t n) {
  std::mt19937 rng(2);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  bytes[0] |= 1;
  return bytes;
}

// CB58 of large payloads, 1 KiB to 1 MiB: near-linear growth, against the
// SHA-256 of the same payload (linear), which both directions compute once.
void BM_CB58Encode(benchmark::State& state) {
  const auto payload = RandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tev::cb58::Encode(payload));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CB58Encode)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_CB58Decode(benchmark::State& state) {
  const std::string text =
      tev::cb58::Encode(RandomBytes(static_cast<std::size_t>(state.range(0)))).value();
  for (auto _ : state) benchmark::DoNotOptimize(tev::cb58::Decode(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CB58Decode)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_CB58Sha256Baseline(benchmark::State& state) {
  const auto payload = RandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tev::hashing::ComputeHash256Array(payload));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CB58Sha256Baseline)
    ->Arg(1 << 10)
    ->Arg(1 << 16)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

const std::vector<std::uint8_t> kID(32, 0xa5);

void BM_CB58EncodeID(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tev::cb58::Encode(kID));
}
BENCHMARK(BM_CB58EncodeID);

void BM_CB58DecodeID(benchmark::State& state) {
  const std::string text = *tev::cb58::Encode(kID);
  for (auto _ : state) benchmark::DoNotOptimize(tev::cb58::Decode(text));
}
BENCHMARK(BM_CB58DecodeID);

// Baseline: the SHA-256 that both CB58 directions compute once.
void BM_Sha256ID(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tev::hashing::ComputeHash256Array(kID));
}
BENCHMARK(BM_Sha256ID);

}  // namespace
