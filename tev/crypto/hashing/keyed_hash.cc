/*
 * Runs both public hashes through one libsodium call under a key held in a function-local static,
 * which C++ initialises once even when threads race for it. The word form only lays out its bytes
 * and calls the byte form.
 */
#include "tev/crypto/hashing/keyed_hash.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace tev::hashing {
namespace {

using Key = std::array<unsigned char, crypto_shorthash_KEYBYTES>;

const Key& ProcessKey() noexcept {
  static const Key key = [] {
    // `sodium_init` returns 1 when the library was already initialised, so only a negative result
    // is a failure.
    if (sodium_init() < 0) {
      std::fputs("tevfx: no random source for the hash tables' key\n", stderr);
      std::abort();
    }
    Key k;
    crypto_shorthash_keygen(k.data());
    return k;
  }();
  return key;
}

}  // namespace

std::uint64_t KeyedHash(std::span<const std::uint8_t> bytes) noexcept {
  std::array<unsigned char, crypto_shorthash_BYTES> out;
  crypto_shorthash(out.data(), bytes.data(), bytes.size(), ProcessKey().data());
  std::uint64_t h = 0;
  // Byte i lands at bit 8 * i, so output bytes 01 02 followed by zeros give 0x0201 whatever the
  // host's byte order.
  for (std::size_t i = 0; i < out.size(); ++i) h |= std::uint64_t{out[i]} << (8 * i);
  return h;
}

std::uint64_t KeyedHashWord(std::uint64_t word) noexcept {
  std::array<std::uint8_t, 8> bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
  return KeyedHash(bytes);
}

}  // namespace tev::hashing
