// SPDX-License-Identifier: MIT
// Compiled flat forms of records: for a record whose values are fixed-width
// numbers and booleans, fixed byte arrays and lists of either, the binary
// form sized, written and read by code that the compiler makes from the
// record's declaration, with every field reached at its fixed position and
// no descriptor consulted.
//
// The form of a selection of leaves, in leaf order: numbers big-endian at
// their width (signed ones as their bit pattern), booleans as 00 or 01, byte
// arrays as their bytes, lists as a 4-byte big-endian count followed by their
// elements. A record's leaves are the entries of its list of field addresses
// (`Type::leaves`): each field in declaration order, a field that is a record
// held by value followed at once by that record's own. A caller selects the
// leaves it serializes with a mask, bit i for leaf i; only leaves named in
// `FlatForm::leaves` may be selected. Lists of bytes (written as byte lists),
// of booleans and of empty arrays are outside the form, and so is every
// other kind. A record with more than 64 leaves has no flat form.
//
// The functions only succeed: `size` refuses a list longer than the caller's
// limit and `read` refuses any input that is not exactly a well-formed form
// of the selection, without saying why, so that a caller can hand such a
// value to a reader that reports it. Reading never resizes a list beyond what
// the bytes left could hold. Forms are constant-initialised and immutable.
//
// Included by type.h, whose descriptors point at them.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "tev/reflect/type.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::reflect {

struct FlatForm {
  static constexpr std::size_t kMaxLeaves = 64;
  // What `read` answers for input it refuses.
  static constexpr std::size_t kRefused = ~std::size_t{0};

  // The leaves the form can take, bit i for leaf i.
  std::uint64_t leaves = 0;
  // The number of bytes the selected leaves of `record` take, in `bytes`;
  // false when a selected list holds more than `max_count` elements.
  bool (*size)(const void* record, std::uint64_t mask, std::size_t max_count,
               std::uint64_t& bytes) = nullptr;
  // Writes the selected leaves of `record` to `out`, which has room for the
  // bytes `size` gave.
  void (*store)(const void* record, std::uint64_t mask, std::uint8_t* out) = nullptr;
  // Reads the selected leaves of `record` from the `n` bytes at `in`: the
  // number of bytes read, or `kRefused` when the input is too short, holds a
  // boolean other than 00 or 01, or declares a list of more than
  // `max_count` elements or of more than the bytes left could hold. After a
  // refusal the record holds part of what was read.
  std::size_t (*read)(void* record, std::uint64_t mask, const std::uint8_t* in, std::size_t n,
                      std::size_t max_count) = nullptr;
};

namespace detail {

static_assert(sizeof(bool) == 1);

template <class V>
inline constexpr bool kFlatNumber = std::is_same_v<V, bool> || kIsFixedWidthInteger<V>;

// The array a byte array is: itself, or for a record that is a byte array,
// the array it derives from; void for anything else.
template <class V>
struct FlatBytes {
  using Array = void;
};
template <std::size_t N>
struct FlatBytes<std::array<std::uint8_t, N>> {
  using Array = std::array<std::uint8_t, N>;
};
template <ByteArrayRecord V>
struct FlatBytes<V> {
  using Array = typename V::reflect_array;
};

template <class V>
using FlatArrayOf = typename FlatBytes<V>::Array;

template <class V>
inline constexpr bool kFlatByteArray = !std::is_void_v<FlatArrayOf<V>>;

template <class E>
constexpr std::size_t FlatWidth() {
  if constexpr (kFlatByteArray<E>) {
    return std::tuple_size_v<FlatArrayOf<E>>;
  } else {
    return sizeof(E);
  }
}

// An element of a list in the form: a byte array of at least one byte, or a
// fixed-width number other than a byte.
template <class E>
constexpr bool FlatElement() {
  if constexpr (kFlatByteArray<E>) {
    return FlatWidth<E>() > 0;
  } else {
    return kIsFixedWidthInteger<E> && !std::is_same_v<E, std::uint8_t>;
  }
}

template <class V>
struct FlatList : std::false_type {};
template <class E, class A>
struct FlatList<std::vector<E, A>> : std::bool_constant<FlatElement<E>()> {};

enum class FlatKind : std::uint8_t { kNone, kNumber, kBytes, kList };

template <class V>
constexpr FlatKind FlatKindOf() {
  if constexpr (kFlatNumber<V>) {
    return FlatKind::kNumber;
  } else if constexpr (kFlatByteArray<V>) {
    return FlatKind::kBytes;
  } else if constexpr (FlatList<V>::value) {
    return FlatKind::kList;
  } else {
    return FlatKind::kNone;
  }
}

template <std::size_t W>
struct FlatUint;
template <>
struct FlatUint<1> {
  using type = std::uint8_t;
};
template <>
struct FlatUint<2> {
  using type = std::uint16_t;
};
template <>
struct FlatUint<4> {
  using type = std::uint32_t;
};
template <>
struct FlatUint<8> {
  using type = std::uint64_t;
};

template <class U>
[[gnu::always_inline]] inline void PutBigEndian(std::uint8_t* out, U value) {
  if constexpr (std::endian::native == std::endian::little) value = std::byteswap(value);
  std::memcpy(out, &value, sizeof value);
}

template <class U>
[[gnu::always_inline]] inline U GetBigEndian(const std::uint8_t* in) {
  U value;
  std::memcpy(&value, in, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = std::byteswap(value);
  return value;
}

template <std::size_t... I>
[[gnu::always_inline]] inline void Copy16s(std::uint8_t* to, const std::uint8_t* from,
                                           std::index_sequence<I...>) {
  (std::memcpy(to + 16 * I, from + 16 * I, 16), ...);
}

// `N` bytes copied as straight-line 16-byte moves (the last one overlapping
// the one before), which the compiler keeps inline for any `N`.
template <std::size_t N>
[[gnu::always_inline]] inline void CopyBytes(std::uint8_t* to, const std::uint8_t* from) {
  if constexpr (N > 16) {
    Copy16s(to, from, std::make_index_sequence<N / 16>());
    if constexpr (N % 16 != 0) std::memcpy(to + N - 16, from + N - 16, 16);
  } else {
    std::memcpy(to, from, N);
  }
}

// Lists this long or shorter are copied element by element; longer lists of
// arrays that lie back to back in one move.
inline constexpr std::size_t kFlatShortList = 8;

// Byte arrays that hold nothing but their bytes, so that a list of them is
// one run of bytes.
template <class E>
inline constexpr bool kFlatDense =
    kFlatByteArray<E> && sizeof(E) == FlatWidth<E>() && std::is_trivially_copyable_v<E>;

template <class E>
const std::uint8_t* FlatArrayBytes(const E& e) {
  return static_cast<const FlatArrayOf<E>&>(e).data();
}
template <class E>
std::uint8_t* FlatArrayBytes(E& e) {
  return static_cast<FlatArrayOf<E>&>(e).data();
}

// The leaf index of each of a record's declarations, counted from its first.
template <class... D>
constexpr std::array<std::size_t, sizeof...(D)> FlatLeafOffsets(DeclList<D...>*) {
  std::array<std::size_t, sizeof...(D)> at{};
  [[maybe_unused]] std::size_t next = 0;
  [[maybe_unused]] std::size_t k = 0;
  ((at[k++] = next, next += DeclLeafCount<D>()), ...);
  return at;
}

template <class T>
inline constexpr auto kFlatLeafOffsets = FlatLeafOffsets(static_cast<DeclsOf<T>*>(nullptr));

// Calls `op` with each selected leaf of the form, in leaf order, until it
// answers false. `Base` is the index of the record's first leaf.
template <class T, std::size_t Base, class Op>
[[gnu::always_inline]] inline bool VisitFlat(const void* record, std::uint64_t mask, Op& op);

template <std::size_t Leaf, class Decl, class Op>
[[gnu::always_inline]] inline bool VisitFlatDecl(const void* record, std::uint64_t mask, Op& op) {
  using V = typename Decl::Value;
  if constexpr (FlatKindOf<V>() != FlatKind::kNone) {
    static_assert(Leaf < FlatForm::kMaxLeaves);
    if ((mask >> Leaf) & 1U) return op(*static_cast<const V*>(Decl::Address(record)));
    return true;
  } else if constexpr (kHasLeaves<V>) {
    return VisitFlat<V, Leaf + 1>(Decl::Address(record), mask, op);
  } else {
    return true;
  }
}

template <class T, std::size_t Base, class Op, std::size_t... K>
[[gnu::always_inline]] inline bool VisitFlatDecls(const void* record, std::uint64_t mask, Op& op,
                                                  std::index_sequence<K...>) {
  using Decls = DeclsOf<T>;
  return (VisitFlatDecl<Base + kFlatLeafOffsets<T>[K], DeclAt<K, Decls>>(record, mask, op) && ...);
}

template <class T, std::size_t Base, class Op>
[[gnu::always_inline]] inline bool VisitFlat(const void* record, std::uint64_t mask, Op& op) {
  return VisitFlatDecls<T, Base>(record, mask, op, std::make_index_sequence<DeclsOf<T>::kSize>());
}

template <class T, std::size_t Base>
constexpr std::uint64_t FlatLeafBits();

template <std::size_t Leaf, class Decl>
constexpr std::uint64_t FlatDeclBits() {
  using V = typename Decl::Value;
  if constexpr (FlatKindOf<V>() != FlatKind::kNone) {
    return std::uint64_t{1} << Leaf;
  } else if constexpr (kHasLeaves<V>) {
    return FlatLeafBits<V, Leaf + 1>();
  } else {
    return 0;
  }
}

template <class T, std::size_t Base, std::size_t... K>
constexpr std::uint64_t FlatDeclsBits(std::index_sequence<K...>) {
  return (std::uint64_t{0} | ... |
          FlatDeclBits<Base + kFlatLeafOffsets<T>[K], DeclAt<K, DeclsOf<T>>>());
}

template <class T, std::size_t Base>
constexpr std::uint64_t FlatLeafBits() {
  return FlatDeclsBits<T, Base>(std::make_index_sequence<DeclsOf<T>::kSize>());
}

struct FlatSizer {
  std::size_t max_count;
  std::uint64_t total = 0;

  template <class V>
  [[gnu::always_inline]] bool operator()(const V& v) {
    if constexpr (FlatKindOf<V>() == FlatKind::kList) {
      const std::size_t n = v.size();
      if (n > max_count) return false;
      total += 4 + std::uint64_t{n} * FlatWidth<typename V::value_type>();
    } else {
      total += FlatWidth<V>();
    }
    return true;
  }
};

struct FlatStorer {
  std::uint8_t* out;

  template <class V>
  [[gnu::always_inline]] bool operator()(const V& v) {
    constexpr FlatKind kind = FlatKindOf<V>();
    if constexpr (kind == FlatKind::kNumber) {
      Number(v);
    } else if constexpr (kind == FlatKind::kBytes) {
      CopyBytes<FlatWidth<V>()>(out, FlatArrayBytes(v));
      out += FlatWidth<V>();
    } else {
      using E = typename V::value_type;
      constexpr std::size_t kWidth = FlatWidth<E>();
      const std::size_t n = v.size();
      PutBigEndian(out, static_cast<std::uint32_t>(n));
      out += 4;
      if constexpr (kFlatByteArray<E>) {
        if (kFlatDense<E> && n > kFlatShortList) {
          std::memcpy(out, static_cast<const void*>(v.data()), n * kWidth);
          out += n * kWidth;
        } else {
          for (const E& e : v) {
            CopyBytes<kWidth>(out, FlatArrayBytes(e));
            out += kWidth;
          }
        }
      } else {
        for (const E& e : v) Number(e);
      }
    }
    return true;
  }

  template <class V>
  [[gnu::always_inline]] void Number(V v) {
    if constexpr (std::is_same_v<V, bool>) {
      *out++ = v ? 1 : 0;
    } else {
      PutBigEndian(out, static_cast<typename FlatUint<sizeof(V)>::type>(v));
      out += sizeof(V);
    }
  }
};

struct FlatReader {
  const std::uint8_t* in;
  std::size_t left;
  std::size_t max_count;

  // The record being read is the caller's own, not a constant: the visit
  // hands its leaves over as constants only because it serves writing too.
  template <class V>
  [[gnu::always_inline]] bool operator()(const V& leaf) {
    V& v = const_cast<V&>(leaf);
    constexpr FlatKind kind = FlatKindOf<V>();
    if constexpr (kind == FlatKind::kNumber) {
      if (left < sizeof(V)) return false;
      return Number(v);
    } else if constexpr (kind == FlatKind::kBytes) {
      constexpr std::size_t kWidth = FlatWidth<V>();
      if (left < kWidth) return false;
      CopyBytes<kWidth>(FlatArrayBytes(v), in);
      in += kWidth;
      left -= kWidth;
      return true;
    } else {
      using E = typename V::value_type;
      constexpr std::size_t kWidth = FlatWidth<E>();
      static_assert(kWidth < (std::uint64_t{1} << 32));
      if (left < 4) return false;
      const std::size_t n = GetBigEndian<std::uint32_t>(in);
      in += 4;
      left -= 4;
      // `n` is below 2^32 and so is the width: the product cannot overflow.
      if (n > max_count || std::uint64_t{n} * kWidth > left) return false;
      if (kFlatDense<E> && n > kFlatShortList) {
        v.resize(n);
        std::memcpy(static_cast<void*>(v.data()), in, n * kWidth);
        in += n * kWidth;
      } else {
        // Element by element into room made once: no pass that zeroes the
        // elements first.
        v.clear();
        v.reserve(n);
        for (std::size_t i = 0; i < n; ++i, in += kWidth) {
          if constexpr (kFlatByteArray<E>) {
            CopyBytes<kWidth>(FlatArrayBytes(v.emplace_back()), in);
          } else {
            v.push_back(static_cast<E>(GetBigEndian<typename FlatUint<kWidth>::type>(in)));
          }
        }
      }
      left -= n * kWidth;
      return true;
    }
  }

  // A number whose bytes are known to be there.
  template <class V>
  [[gnu::always_inline]] bool Number(V& v) {
    if constexpr (std::is_same_v<V, bool>) {
      if (*in > 1) return false;
      v = *in == 1;
    } else {
      v = static_cast<V>(GetBigEndian<typename FlatUint<sizeof(V)>::type>(in));
    }
    in += sizeof(V);
    left -= sizeof(V);
    return true;
  }
};

template <class T>
bool FlatSizeOf(const void* record, std::uint64_t mask, std::size_t max_count,
                std::uint64_t& bytes) {
  FlatSizer op{max_count};
  if (!VisitFlat<T, 0>(record, mask, op)) return false;
  bytes = op.total;
  return true;
}

template <class T>
void FlatStoreOf(const void* record, std::uint64_t mask, std::uint8_t* out) {
  FlatStorer op{out};
  static_cast<void>(VisitFlat<T, 0>(record, mask, op));
}

template <class T>
std::size_t FlatReadOf(void* record, std::uint64_t mask, const std::uint8_t* in, std::size_t n,
                       std::size_t max_count) {
  FlatReader op{in, n, max_count};
  if (!VisitFlat<T, 0>(record, mask, op)) return FlatForm::kRefused;
  return n - op.left;
}

template <class T>
constinit const FlatForm FlatStore<T>::value = {FlatLeafBits<T, 0>(), &FlatSizeOf<T>,
                                                &FlatStoreOf<T>, &FlatReadOf<T>};

}  // namespace detail

}  // namespace tev::reflect
#pragma GCC visibility pop
