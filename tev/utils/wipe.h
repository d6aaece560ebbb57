// SPDX-License-Identifier: MIT
// Wiping of buffers that held secret bytes or their text: the one wipe of
// the library, the tool and the Python module.
//
// `Wipe` overwrites bytes with zeros in a way the compiler may not drop as a
// dead store. `WipeString` clears a string's whole buffer, its spare capacity
// included; `WipeObject` a trivially copyable object. `WipingAllocator`
// wipes every block before it is released, so a container of it
// (`SecretBytes`, `SecretString`) leaves nothing behind when it grows or
// dies. The inline buffer of a short string lives in the string object
// itself and is not a released block: `WipeString` covers it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::utils {

// Overwrites `size` bytes at `data` with zeros; nothing for 0.
void WipeBytes(void* data, std::size_t size) noexcept;

inline void Wipe(std::span<std::uint8_t> bytes) noexcept { WipeBytes(bytes.data(), bytes.size()); }
inline void Wipe(std::span<char> bytes) noexcept { WipeBytes(bytes.data(), bytes.size()); }
template <class T, std::size_t N>
void Wipe(std::span<T, N> values) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  WipeBytes(values.data(), values.size_bytes());
}

template <class T>
void WipeObject(T& value) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  WipeBytes(std::addressof(value), sizeof(T));
}

// The whole capacity of `s`, then empties it (no reallocation).
template <class String>
void WipeString(String& s) noexcept {
  s.resize(s.capacity());
  WipeBytes(s.data(), s.size() * sizeof(typename String::value_type));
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
    WipeBytes(p, n * sizeof(T));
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
// A text that may hold a secret: every block it ever used is wiped when
// released.
using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

}  // namespace tev::utils
#pragma GCC visibility pop
