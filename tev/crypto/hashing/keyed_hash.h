// SPDX-License-Identifier: MIT
// A keyed hash for hash tables whose keys someone else chooses.
//
// `KeyedHash` is SipHash-2-4 (libsodium's `crypto_shorthash`) under a key
// drawn from the operating system's random source once per process, the
// first time any of these functions runs. Whoever picks a table's keys
// (the bytes of a record, a JSON text, a transaction's signatures) cannot
// tell which of them share a bucket, so no choice of keys makes the table
// slower than a random one: every table the library fills from input uses
// it, and `KeyedHasher<K>` is the hasher hosts give their own tables of such
// keys. The values differ from one process to the next and must never be
// stored or sent. Every function is safe to call from any thread and never
// fails (a process that cannot draw the key is ended, as it could not draw
// a private key either).
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>  // also declares std::hash, which this header specialises
#include <string_view>
#include <type_traits>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::hashing {

// SipHash-2-4 of `bytes` under the process's key.
[[nodiscard]] std::uint64_t KeyedHash(std::span<const std::uint8_t> bytes) noexcept;
[[nodiscard]] inline std::uint64_t KeyedHash(std::string_view text) noexcept {
  return KeyedHash(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                 text.size()));
}
// The hash of a 64-bit word (its eight bytes, least significant first).
[[nodiscard]] std::uint64_t KeyedHashWord(std::uint64_t word) noexcept;

namespace detail {

template <class E, std::size_t N>
constexpr std::size_t KeyedByteArraySize(const std::array<E, N>*) {
  return std::is_same_v<E, std::uint8_t> ? N : 0;
}

// A type that is, or derives from, a non-empty `std::array<uint8_t, N>`
// (identifiers, addresses, digests).
template <class T>
concept KeyedByteArray = requires(const T* t) {
  { detail::KeyedByteArraySize(t) } -> std::same_as<std::size_t>;
} && (detail::KeyedByteArraySize(static_cast<const T*>(nullptr)) > 0);

template <class T>
concept KeyedText = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>;

template <class T>
concept StdHashable = requires(const T& t) {
  { std::hash<T>{}(t) } -> std::convertible_to<std::size_t>;
};

}  // namespace detail

// The keyed hash of a value: of the bytes of a text or byte array, of the
// value of an integer, enumeration or pointer, and otherwise of what
// `std::hash<K>` makes of it (which spreads keys that `std::hash` tells
// apart but only differ in the bits a table's bucket index keeps; keys
// that `std::hash` itself gives one value stay together: such types need
// a hash of their own bytes). Texts are looked up heterogeneously.
template <class K>
struct KeyedHasher {
  std::size_t operator()(const K& key) const noexcept {
    if constexpr (detail::KeyedByteArray<K>) {
      constexpr std::size_t n = detail::KeyedByteArraySize(static_cast<const K*>(nullptr));
      return static_cast<std::size_t>(KeyedHash(std::span<const std::uint8_t, n>(key.data(), n)));
    } else if constexpr (std::is_integral_v<K> || std::is_enum_v<K>) {
      return static_cast<std::size_t>(KeyedHashWord(static_cast<std::uint64_t>(key)));
    } else if constexpr (std::is_pointer_v<K>) {
      return static_cast<std::size_t>(KeyedHashWord(std::bit_cast<std::uintptr_t>(key)));
    } else {
      static_assert(detail::StdHashable<K>, "a keyed hash needs bytes, a number or std::hash");
      return static_cast<std::size_t>(
          KeyedHashWord(static_cast<std::uint64_t>(std::hash<K>{}(key))));
    }
  }
};

template <detail::KeyedText K>
struct KeyedHasher<K> {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return static_cast<std::size_t>(KeyedHash(text));
  }
};

}  // namespace tev::hashing
#pragma GCC visibility pop
