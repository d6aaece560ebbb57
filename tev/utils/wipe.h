// SPDX-License-Identifier: MIT
// Wiping of buffers that held secret bytes or their text: the one wipe of
// the library, the tool and the Python module.
//
// `Wipe` overwrites bytes with zeros in a way the compiler may not drop as a
// dead store. `WipeString` clears a string's whole buffer, its spare capacity
// included (the inline buffer of a short string too); `WipeObject` a
// trivially copyable object. A container that wipes what it releases, in
// locked memory or on the heap, is `utils::Secret` (secret.h).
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

}  // namespace tev::utils
#pragma GCC visibility pop
