// Wiping of buffers that held secret bytes or their text.
//
// `Wipe` overwrites bytes with zeros in a way the compiler may not drop as a
// dead store. `WipeString` clears a string's whole buffer, its spare capacity
// included. `WipingAllocator` wipes every block before it is released, so a
// container of it (`SecretBytes`, `SecretString`) leaves nothing behind when
// it grows or dies. The inline buffer of a short string lives in the string
// object itself and is not a released block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include <cryptopp/misc.h>

namespace tev::utils {

inline void Wipe(std::span<std::uint8_t> bytes) {
  CryptoPP::SecureWipeBuffer(bytes.data(), bytes.size());
}

template <class T, std::size_t N>
void Wipe(std::span<T, N> values) {
  static_assert(std::is_trivially_copyable_v<T>);
  CryptoPP::SecureWipeBuffer(reinterpret_cast<std::uint8_t*>(values.data()), values.size_bytes());
}

// Zeros the whole buffer of `s`, spare capacity included, and empties it.
template <class String>
void WipeString(String& s) {
  s.resize(s.capacity());
  CryptoPP::SecureWipeBuffer(reinterpret_cast<std::uint8_t*>(s.data()), s.size());
  s.clear();
}

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  constexpr WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    CryptoPP::SecureWipeBuffer(reinterpret_cast<std::uint8_t*>(p), n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <class U>
  friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) noexcept {
    return true;
  }
};

template <class T>
using SecretVector = std::vector<T, WipingAllocator<T>>;
using SecretBytes = SecretVector<std::uint8_t>;
using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

}  // namespace tev::utils
