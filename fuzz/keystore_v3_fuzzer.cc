// Fuzzes `keystore::KeystoreV3::Parse` and `Decrypt`.
//
// Oracles: a refusal is one of the format's errors; an accepted document is
// within the size bound and asks for a derivation within the cost bounds,
// checked here with overflow-checked products apart from the library's own check (so
// no input makes a reader derive beyond them). A cheap accepted document
// (at most 64 block mixes of scrypt or 16 PBKDF2 iterations) is decrypted
// under a fixed password: it gives a key whose address is the one the
// document names, if it names one, or fails with the wrong-password,
// address-mismatch or malformed error; a key it gives, written again with
// the same parameters, reads back to the same key.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "tev/crypto/keystore/keystore_v3.h"
#include "tev/crypto/secp256k1/eth_address.h"
#include "tev/errors/error.h"

namespace {

namespace keystore = tev::keystore;
using tev::errors::Is;
using tev::fuzz::Require;

constexpr std::string_view kPassword = "fuzz password";

bool WithinBounds(const keystore::KeystoreParams& p) {
  if (p.kdf == keystore::KeystoreKDF::kPBKDF2) {
    return p.c >= 1 && p.c <= keystore::kMaxPBKDF2Iterations;
  }
  // Products that overflow are beyond any bound.
  std::uint64_t rn = 0;
  std::uint64_t memory = 0;
  std::uint64_t work = 0;
  if (__builtin_mul_overflow(p.r, p.n, &rn) || __builtin_mul_overflow(rn, 128, &memory) ||
      __builtin_mul_overflow(rn, p.p, &work)) {
    return false;
  }
  return p.n >= 2 && std::has_single_bit(p.n) && p.r >= 1 && p.p >= 1 &&
         memory <= keystore::kMaxScryptMemoryBytes && work <= keystore::kMaxScryptWork;
}

bool Cheap(const keystore::KeystoreParams& p) {
  return p.kdf == keystore::KeystoreKDF::kPBKDF2 ? p.c <= 16 : p.n * p.r * p.p <= 64;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tev::fuzz::AsText(std::span(data, size));
  auto ks = keystore::KeystoreV3::Parse(text);
  if (!ks) {
    const tev::Error& err = ks.error();
    Require(Is(err, keystore::ErrMalformedKeystore) ||
                Is(err, keystore::ErrUnknownKeystoreVersion) ||
                Is(err, keystore::ErrUnsupportedKeystore) ||
                Is(err, keystore::ErrKeystoreCostTooHigh) || Is(err, keystore::ErrKeystoreTooLarge),
            "keystore: a refusal that is none of the format's errors", err);
    Require(size <= keystore::kMaxKeystoreV3Bytes || Is(err, keystore::ErrKeystoreTooLarge),
            "keystore: an oversized input not refused for its size", err);
    return 0;
  }
  Require(size <= keystore::kMaxKeystoreV3Bytes, "keystore: an oversized input was accepted");
  Require(WithinBounds(ks->Params()), "keystore: a derivation beyond the bounds was accepted");
  if (!Cheap(ks->Params())) return 0;
  auto key = ks->Decrypt(kPassword);
  if (!key) {
    const tev::Error& err = key.error();
    Require(Is(err, keystore::ErrWrongPassword) || Is(err, keystore::ErrKeystoreAddressMismatch) ||
                Is(err, keystore::ErrMalformedKeystore),
            "keystore: decryption failed with an unexpected error", err);
    return 0;
  }
  if (ks->Address()) {
    const auto address = tev::secp256k1::PubkeyToAddress(key->PublicKey());
    Require(std::ranges::equal(address, *ks->Address()),
            "keystore: decrypted to a key of another address");
  }
  auto again = keystore::EncryptKeystore(*key, kPassword, ks->Params());
  Require(again.has_value(), "keystore: a decrypted key cannot be written again");
  auto reread = keystore::KeystoreV3::Parse(*again);
  Require(reread.has_value(), "keystore: a written document does not read back");
  auto back = reread->Decrypt(kPassword);
  Require(back.has_value() && back->PublicKey() == key->PublicKey(),
          "keystore: a written document does not decrypt to its key");
  return 0;
}
