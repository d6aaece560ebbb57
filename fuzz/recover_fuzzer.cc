// Fuzzes public-key recovery from a hash and a signature through an owner's
// recovery cache.
//
// The first input byte chooses whether the hash and the signature get their
// proper lengths (32 and 65 bytes) or lengths taken from the input, and
// whether the signature is taken from the input or made with a secret taken
// from it; the rest fills them. Oracles: each failure is the error the checks' order calls for
// (signature length, hash length, recovery id, then whether libsecp256k1
// itself recovers a key); a success is the key libsecp256k1 recovers, its
// address is RIPEMD-160 of SHA-256 of its compressed form, and a second call,
// through the owner's cache or the package-wide one, returns the identical
// key object.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/reference.h"
#include "tev/crypto/secp256k1/binding.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/errors/error.h"

namespace {

using tev::Error;
using tev::fuzz::Require;
namespace secp256k1 = tev::secp256k1;

bool SameError(const Error& err, const tev::errors::Sentinel& want) {
  return err.Identity() == Error(want).Identity();
}

// A small cache, so that entries are evicted and recovered again often.
secp256k1::RecoverCacheType& OwnerCache() {
  static secp256k1::RecoverCacheType cache(8);
  return cache;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::size_t hash_len = (mode & 0x80) != 0 ? (mode & 0x3f) : 32;
  const std::size_t sig_len = (mode & 0x40) != 0 ? 64 + (mode & 0x03) : 65;
  std::vector<std::uint8_t> hash(hash_len), sig(sig_len);
  for (std::size_t i = 0; i < hash_len && i < rest.size(); ++i) hash[i] = rest[i];
  if (rest.size() > hash_len)
    rest = rest.subspan(hash_len);
  else
    rest = {};
  for (std::size_t i = 0; i < sig_len && i < rest.size(); ++i) sig[i] = rest[i];

  // Bit 0x20 with proper lengths: the signature is a real one, made by
  // libsecp256k1 with a secret taken from the input, so recovery must succeed
  // and give that secret's public key.
  std::optional<tev::fuzz::Bytes33> signer;
  if ((mode & 0xe0) == 0x20 && rest.size() >= 32) {
    const std::span<const std::uint8_t, 32> secret(rest.data(), 32);
    signer = tev::fuzz::RefPublicKey(secret);
    if (signer) {
      const auto made =
          tev::fuzz::RefSign(secret, std::span<const std::uint8_t, 32>(hash.data(), 32));
      Require(made.has_value(), "recover: libsecp256k1 cannot sign with a valid secret");
      std::ranges::copy(*made, sig.begin());
    }
  }

  const auto got = OwnerCache().RecoverPublicKeyFromHash(hash, sig);

  const tev::errors::Sentinel* want_error = nullptr;
  if (sig.size() != 65) {
    want_error = &secp256k1::errInvalidSigLen;
  } else if (hash.size() != 32) {
    want_error = &secp256k1::ErrInvalidMsgLen;
  } else if (sig[64] > 3) {
    want_error = &secp256k1::ErrInvalidRecoveryID;
  }
  if (want_error != nullptr) {
    Require(!got && SameError(got.error(), *want_error), "recover: wrong error for the lengths");
    return 0;
  }
  const auto want = tev::fuzz::RefRecover(std::span<const std::uint8_t, 32>(hash.data(), 32),
                                          std::span<const std::uint8_t, 65>(sig.data(), 65));
  if (!want) {
    Require(!got && SameError(got.error(), secp256k1::ErrRecoverFailed),
            "recover: libsecp256k1 recovers nothing, ErrRecoverFailed expected",
            got ? Error() : got.error());
    return 0;
  }
  Require(!signer || *signer == *want, "recover: libsecp256k1 recovers another signer");
  Require(got.has_value(), "recover: libsecp256k1 recovers a key that was refused",
          got ? Error() : got.error());
  const secp256k1::PublicKey& key = **got;
  Require(key.HasPoint() && std::ranges::equal(key.Bytes(), *want),
          "recover: the key differs from libsecp256k1's");
  Require(std::ranges::equal(key.CompressedBytes(), key.Bytes()),
          "recover: CompressedBytes differs from Bytes");
  Require(std::ranges::equal(key.Address(), tev::fuzz::RefAddress(*want)),
          "recover: the address is not RIPEMD-160(SHA-256(key))");

  const auto again = OwnerCache().RecoverPublicKeyFromHash(hash, sig);
  Require(again.has_value() && again->get() == got->get(),
          "recover: a second call through the owner's cache is not the identical key");
  const auto shared = secp256k1::RecoverPublicKeyFromHash(hash, sig);
  Require(shared.has_value() && shared->get() == got->get(),
          "recover: the package-wide cache does not hold the identical key");
  return 0;
}
