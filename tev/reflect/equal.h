// SPDX-License-Identifier: MIT
// Equality of two values by what their types declare: the equality every
// face of the library gives records (the Python module's `==`, for one), so
// that a field added to a record's `Describe()` counts at once everywhere.
//
// Two values of one type are equal when: numbers have the same value (as
// C++ compares them); strings and byte arrays hold the same bytes; arrays and
// lists have the same length and equal elements in the same order; maps have
// the same keys with equal values; references both refer to nothing or to
// equal values; values of any kind both hold nothing, or hold values of the
// same type that are equal; records have equal values in every exported
// field they declare, the fields of embedded records included. Unexported
// fields (a context a record writes its JSON form with, a cache) do not
// count. Reading only, so concurrent calls on values nobody changes are safe.
#pragma once

#include <cstddef>

#include "tev/reflect/type.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::reflect {

// How deep `Equal` follows values inside values. Only a value that refers
// back into itself through exported references nests deeper; such a value
// equals nothing but itself (the same address).
inline constexpr std::size_t kEqualMaxDepth = 256;

// Whether the values of `type` at `a` and `b` are equal, as above.
[[nodiscard]] bool Equal(const Type& type, const void* a, const void* b);

template <class T>
[[nodiscard]] bool Equal(const T& a, const T& b) {
  return Equal(TypeOf<T>(), static_cast<const void*>(&a), static_cast<const void*>(&b));
}

}  // namespace tev::reflect
#pragma GCC visibility pop
