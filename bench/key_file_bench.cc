// Key files: one Argon2id derivation at the default parameters (what opening
// or sealing a key file costs), against libsodium's derivation called
// directly with the same parameters (the baseline: the key store adds
// nothing measurable); and the refusal of a file whose parameters are beyond
// the bounds (64 GiB of memory), against reading a well-formed file of the
// cheapest parameters (the baseline: refusing costs what reading costs, and
// allocates nothing near the asked memory).
#include <sodium.h>

#include <array>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "tev/crypto/keystore/key_file.h"

namespace {

namespace keystore = tev::keystore;

constexpr std::array<std::uint8_t, keystore::kSaltLen> kSalt = {7, 7, 7, 7, 7, 7, 7, 7,
                                                                7, 7, 7, 7, 7, 7, 7, 7};

void BM_KeyFileDerive(benchmark::State& state) {
  for (auto _ : state) {
    auto key = keystore::DeriveKey("bench passphrase", kSalt, keystore::kInteractiveParams);
    if (!key) state.SkipWithError("derivation failed");
    benchmark::DoNotOptimize(key);
  }
  state.counters["iterations_t"] = keystore::kInteractiveParams.iterations;
  state.counters["memory_mib"] = keystore::kInteractiveParams.memory_kib / 1024.0;
}
BENCHMARK(BM_KeyFileDerive)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_KeyFileDeriveSodiumBaseline(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
  std::array<unsigned char, 32> out{};
  constexpr std::string_view kPass = "bench passphrase";
  for (auto _ : state) {
    const int status = crypto_pwhash(out.data(), out.size(), kPass.data(), kPass.size(),
                                     kSalt.data(), keystore::kInteractiveParams.iterations,
                                     std::size_t{keystore::kInteractiveParams.memory_kib} * 1024,
                                     crypto_pwhash_ALG_ARGON2ID13);
    if (status != 0) state.SkipWithError("derivation failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_KeyFileDeriveSodiumBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

std::string CheapFile() {
  tev::secp256k1::PrivateKey key;
  (void)key.UnmarshalText("PrivateKey-2nT6Gpsyn4h8LdRMRt1wEG1Mk27B9N3VWbSNnMDph2cU6uTxgt");
  return keystore::Seal(key, "bench passphrase", keystore::kMinParams).value();
}

void BM_KeyFileRefuseHugeMemory(benchmark::State& state) {
  nlohmann::json doc = nlohmann::json::parse(CheapFile());
  doc["kdf"]["memoryKiB"] = std::uint64_t{64} << 20;  // 64 GiB
  const std::string text = doc.dump(2) + "\n";
  for (auto _ : state) {
    auto file = keystore::KeyFile::Parse(text);
    if (file) state.SkipWithError("a 64 GiB file was accepted");
    benchmark::DoNotOptimize(file);
  }
}
BENCHMARK(BM_KeyFileRefuseHugeMemory)->Unit(benchmark::kMicrosecond);

void BM_KeyFileReadBaseline(benchmark::State& state) {
  const std::string text = CheapFile();
  for (auto _ : state) {
    auto file = keystore::KeyFile::Parse(text);
    if (!file) state.SkipWithError("a good file was refused");
    benchmark::DoNotOptimize(file);
  }
}
BENCHMARK(BM_KeyFileReadBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
