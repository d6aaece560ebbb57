/*
 * Computes SHA-256 and RIPEMD-160 digests through Crypto++ and derives checksums and addresses
 * from them. The fixed-size functions do the hashing; the vector forms call them and copy the
 * result to the heap. Conversions from byte spans share one length-checked template and do no
 * hashing.
 */
#include "tev/crypto/hashing/hashing.h"
#include "tev/errors/errorf.h"

#include <algorithm>

#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>

namespace tev::hashing {
namespace {

// Crypto++ takes a pointer and a length; an empty span may carry a null
// pointer, which its hash updates never dereference for a zero length.
const CryptoPP::byte* DataOf(std::span<const std::uint8_t> b) {
  // Static, so the pointer handed out for an empty span stays valid after the return.
  static constexpr CryptoPP::byte kNothing = 0;
  return b.empty() ? &kNothing : b.data();
}

template <std::size_t N>
Result<std::array<std::uint8_t, N>> ToHash(std::span<const std::uint8_t> b) {
  // This has to precede the copy, which writes as many bytes as the input holds and would overrun
  // the array on a longer one.
  if (b.size() != N) {
    return std::unexpected(
        errors::Errorf("{}: expected {} bytes but got {}", ErrInvalidHashLen, N, b.size()));
  }
  std::array<std::uint8_t, N> out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

}  // namespace

Hash256 ComputeHash256Array(std::span<const std::uint8_t> b) {
  Hash256 out;
  CryptoPP::SHA256().CalculateDigest(out.data(), DataOf(b), b.size());
  return out;
}

std::vector<std::uint8_t> ComputeHash256(std::span<const std::uint8_t> b) {
  const Hash256 h = ComputeHash256Array(b);
  return {h.begin(), h.end()};
}

Hash160 ComputeHash160Array(std::span<const std::uint8_t> b) {
  Hash160 out;
  CryptoPP::RIPEMD160().CalculateDigest(out.data(), DataOf(b), b.size());
  return out;
}

std::vector<std::uint8_t> ComputeHash160(std::span<const std::uint8_t> b) {
  const Hash160 h = ComputeHash160Array(b);
  return {h.begin(), h.end()};
}

std::vector<std::uint8_t> Checksum(std::span<const std::uint8_t> b, std::size_t length) {
  const Hash256 h = ComputeHash256Array(b);
  // The cap keeps the start iterator inside the digest: a length of 4 copies bytes 28 to 31, 40 is
  // cut to 32, and 0 gives an empty vector.
  const std::size_t n = std::min(length, h.size());
  return {h.end() - static_cast<std::ptrdiff_t>(n), h.end()};
}

Hash160 PubkeyBytesToAddressArray(std::span<const std::uint8_t> key) {
  const Hash256 sha = ComputeHash256Array(key);
  // The second hash reads the 32 raw digest bytes, not a hex text of them.
  return ComputeHash160Array(sha);
}

std::vector<std::uint8_t> PubkeyBytesToAddress(std::span<const std::uint8_t> key) {
  const Hash160 h = PubkeyBytesToAddressArray(key);
  return {h.begin(), h.end()};
}

Result<Hash256> ToHash256(std::span<const std::uint8_t> b) { return ToHash<HashLen>(b); }

Result<Hash160> ToHash160(std::span<const std::uint8_t> b) { return ToHash<AddrLen>(b); }

}  // namespace tev::hashing
