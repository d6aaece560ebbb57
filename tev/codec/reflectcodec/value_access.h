// SPDX-License-Identifier: MIT
// Reading and copying the values that the reflection codec writes: fixed-width
// loads, small copies without library calls, and the positions of a record's
// values as its declaration gives them. Internal to the
// reflection codec; every function only reads its arguments.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tev/codec/reflectcodec/struct_fielder.h"
#include "tev/reflect/type.h"

namespace tev::reflectcodec::detail {

using reflect::Kind;
using reflect::Type;

template <class U>
inline U Load(const void* v) {
  U u;
  std::memcpy(&u, v, sizeof u);
  return u;
}

// The pointer kept in the bytes at `v` (a reference field, or the pointer an
// `Any` holds).
inline const void* LoadPointer(const void* v) {
  const void* p = nullptr;
  std::memcpy(static_cast<void*>(&p), v, sizeof p);  // NOLINT(bugprone-sizeof-expression)
  return p;
}

inline const void* Advance(const void* p, std::int64_t bytes) {
  return static_cast<const std::uint8_t*>(p) + bytes;
}

inline std::int64_t Distance(const void* from, const void* to) {
  return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(to) -
                                   reinterpret_cast<std::uintptr_t>(from));
}

// Moves of more than 16 bytes are spelled as 16-byte ones: the compiler
// would otherwise use a string instruction, which is slow for so few bytes.
[[gnu::always_inline]] inline void Copy16(std::uint8_t* to, const std::uint8_t* from) {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
#else
  std::memcpy(to, from, 16);
#endif
}

template <std::size_t... I>
[[gnu::always_inline]] inline void Copy16s(std::uint8_t* to, const std::uint8_t* from,
                                           std::index_sequence<I...>) {
  (Copy16(to + 16 * I, from + 16 * I), ...);
}

template <std::size_t K>
[[gnu::always_inline]] inline void CopyFixed(std::uint8_t* to, const std::uint8_t* from) {
  if constexpr (K >= 16) {
    Copy16s(to, from, std::make_index_sequence<K / 16>());
  } else {
    std::memcpy(to, from, K);
  }
}

template <std::size_t K>
[[gnu::always_inline]] inline void CopyEnds(std::uint8_t* to, const std::uint8_t* from,
                                            std::size_t n) {
  CopyFixed<K>(to, from);
  CopyFixed<K>(to + n - K, from + n - K);
}

// Copies the few bytes of an identifier or signature without a library call:
// two fixed-size moves, from the front and from the back, that overlap as
// much as they need to.
[[gnu::always_inline]] inline void CopySmall(std::uint8_t* to, const std::uint8_t* from,
                                             std::size_t n) {
  if (n > 128) {
    std::memcpy(to, from, n);
  } else if (n >= 64) {
    CopyEnds<64>(to, from, n);
  } else if (n >= 32) {
    CopyEnds<32>(to, from, n);
  } else if (n >= 16) {
    CopyEnds<16>(to, from, n);
  } else if (n >= 8) {
    CopyEnds<8>(to, from, n);
  } else if (n >= 4) {
    CopyEnds<4>(to, from, n);
  } else if (n >= 2) {
    CopyEnds<2>(to, from, n);
  } else if (n == 1) {
    *to = *from;
  }
}

// The values of a record's layout steps: the record's list of field
// addresses, taken once, or each step's path where the layout has no list.
class Located {
 public:
  [[gnu::always_inline]] Located(const Layout& layout, const void* record)
      : record_(record), listed_(layout.leaves != nullptr) {
    if (listed_) layout.leaves(record, at_.data());
  }
  [[gnu::always_inline]] const void* operator()(const LayoutStep& step) const {
    return listed_ ? at_[step.leaf] : step.Resolve(record_);
  }

 private:
  const void* record_;
  bool listed_;
  std::array<const void*, Layout::kMaxLeaves> at_;
};

// The values of a layout's steps reached through their paths alone. A layout
// with a step left to the general walk (`!layout.flat`) can lead back into a
// record of its own kind, one level deeper for each: it is followed with
// these, so that no list of addresses stays on the stack for each level.
class Resolved {
 public:
  [[gnu::always_inline]] Resolved(const Layout&, const void* record) : record_(record) {}
  [[gnu::always_inline]] const void* operator()(const LayoutStep& step) const {
    return step.Resolve(record_);
  }

 private:
  const void* record_;
};

// The first byte of the byte array at `array`.
[[gnu::always_inline]] inline const std::uint8_t* ArrayBytes(const Type& type, const void* array) {
  if (type.dense) return static_cast<const std::uint8_t*>(array);
  return type.bytes(array).data();
}

// The element `i` of a list.
[[gnu::always_inline]] inline const void* ElementAt(const Type& list, const void* first,
                                                    const void* v, std::size_t i) {
  if (list.contiguous) return Advance(first, static_cast<std::int64_t>(i * list.elem->size));
  return list.element(v, i);
}

// The width of values whose form has the same size whatever they hold, or
// -1 for the others.
inline std::int64_t FixedSize(const Type& type) {
  switch (type.kind) {
    case Kind::kBool:
    case Kind::kInt8:
    case Kind::kUint8:
      return 1;
    case Kind::kInt16:
    case Kind::kUint16:
      return 2;
    case Kind::kInt32:
    case Kind::kUint32:
      return 4;
    case Kind::kInt64:
    case Kind::kUint64:
      return 8;
    case Kind::kArray: {
      if (type.bytes != nullptr) return static_cast<std::int64_t>(type.len);
      const std::int64_t elem = FixedSize(*type.elem);
      return elem < 0 ? -1 : elem * static_cast<std::int64_t>(type.len);
    }
    default:
      return -1;
  }
}

// The fewest bytes a value of `type` writes, where its form has a floor
// that does not depend on what it holds: fixed-width values their width,
// texts their 2-byte length, lists and maps their 4-byte count, values of
// any kind their type's prefix (at least `prefix` bytes). 0 for records and
// references, whose floor is not known here.
inline std::int64_t MinSize(const Type& type, std::int64_t prefix) {
  switch (type.kind) {
    case Kind::kString:
      return 2;
    case Kind::kSlice:
    case Kind::kMap:
      return 4;
    case Kind::kInterface:
      return prefix;
    case Kind::kArray:
      if (type.bytes == nullptr && FixedSize(type) < 0) {
        return MinSize(*type.elem, prefix) * static_cast<std::int64_t>(type.len);
      }
      return FixedSize(type);
    default:
      return std::max<std::int64_t>(FixedSize(type), 0);
  }
}

}  // namespace tev::reflectcodec::detail
