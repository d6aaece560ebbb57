// Version-3 keystores: the refusal of a document asking for 64 GiB of
// scrypt memory, against reading a well-formed document of cheap parameters
// (the baseline: refusing costs what reading costs and allocates nothing
// near the asked memory); and one scrypt derivation at the parameters
// common wallets write (2^18, 8, 1: what importing such a file costs),
// against libsodium's derivation called directly (the keystore adds nothing
// measurable).
#include <sodium.h>

#include <array>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "tev/crypto/keystore/keystore_v3.h"

namespace {

namespace keystore = tev::keystore;

constexpr keystore::KeystoreParams kCheap{
    .kdf = keystore::KeystoreKDF::kScrypt, .n = 2, .r = 1, .p = 1};

std::string Document(const keystore::KeystoreParams& params) {
  tev::secp256k1::PrivateKey key;
  (void)key.UnmarshalText("PrivateKey-2nT6Gpsyn4h8LdRMRt1wEG1Mk27B9N3VWbSNnMDph2cU6uTxgt");
  return keystore::EncryptKeystore(key, "bench password", params).value();
}

void BM_KeystoreV3RefuseHugeScrypt(benchmark::State& state) {
  nlohmann::json doc = nlohmann::json::parse(Document(kCheap));
  doc["crypto"]["kdfparams"]["n"] = std::uint64_t{1} << 29;  // 128 * 1 * 2^29 = 64 GiB
  const std::string text = doc.dump(2);
  for (auto _ : state) {
    auto ks = keystore::KeystoreV3::Parse(text);
    if (ks) state.SkipWithError("a 64 GiB keystore was accepted");
    benchmark::DoNotOptimize(ks);
  }
}
BENCHMARK(BM_KeystoreV3RefuseHugeScrypt)->Unit(benchmark::kMicrosecond);

void BM_KeystoreV3ReadBaseline(benchmark::State& state) {
  const std::string text = Document(kCheap);
  for (auto _ : state) {
    auto ks = keystore::KeystoreV3::Parse(text);
    if (!ks) state.SkipWithError("a good keystore was refused");
    benchmark::DoNotOptimize(ks);
  }
}
BENCHMARK(BM_KeystoreV3ReadBaseline)->Unit(benchmark::kMicrosecond);

void BM_KeystoreV3DecryptStandardScrypt(benchmark::State& state) {
  auto ks = keystore::KeystoreV3::Parse(Document(keystore::kKeystoreScryptStandard));
  if (!ks) {
    state.SkipWithError("document refused");
    return;
  }
  for (auto _ : state) {
    auto key = ks->Decrypt("bench password");
    if (!key) state.SkipWithError("decryption failed");
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_KeystoreV3DecryptStandardScrypt)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeystoreV3ScryptSodiumBaseline(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
  std::array<std::uint8_t, 32> salt{};
  std::array<std::uint8_t, 32> out{};
  constexpr std::string_view kPass = "bench password";
  for (auto _ : state) {
    const int status = crypto_pwhash_scryptsalsa208sha256_ll(
        reinterpret_cast<const std::uint8_t*>(kPass.data()), kPass.size(), salt.data(), salt.size(),
        std::uint64_t{1} << 18, 8, 1, out.data(), out.size());
    if (status != 0) state.SkipWithError("derivation failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_KeystoreV3ScryptSodiumBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
