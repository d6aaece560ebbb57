// Wipe: overwrites buffers that held secret scalars or points with zeros in a
// way the compiler may not remove as a dead store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <cryptopp/misc.h>

namespace tev::secp256k1 {

inline void Wipe(std::span<std::uint8_t> bytes) {
  CryptoPP::SecureWipeBuffer(bytes.data(), bytes.size());
}

// Wipes the object representation of a trivially copyable value.
template <class T>
void WipeObject(T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  Wipe(std::span(reinterpret_cast<std::uint8_t*>(&value), sizeof(T)));
}

}  // namespace tev::secp256k1
