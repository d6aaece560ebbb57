// SPDX-License-Identifier: MIT
#include "tev/reflect/equal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace tev::reflect {
namespace {

// The scalar of type `T` at `v` (copied out: the address may be a field's).
template <class T>
T Load(const void* v) {
  T out{};
  std::memcpy(&out, v, sizeof out);
  return out;
}

template <class T>
bool SameScalar(const void* a, const void* b) {
  // Compares with `==`, not bit by bit: for floats 0.0 equals -0.0, and a NaN differs even from
  // itself, unless both sides are one address, which `EqualAt` answers before loading anything.
  return Load<T>(a) == Load<T>(b);
}

bool EqualAt(const Type& type, const void* a, const void* b, std::size_t depth);

// A map's entries, looked up by key in another map of the same type.
struct Lookup {
  const Type* type;
  const void* key;
  const void* value;
  std::size_t depth;
  bool found = false;
  bool equal = false;
};

struct Comparison {
  const Type* type;
  const void* other;
  std::size_t depth;
  bool equal = true;
};

// Runs for each entry of the other map. The callback returns nothing and so cannot end the walk;
// once a key has matched, `found` makes the remaining calls return at once and keeps the answer of
// that match.
void FindEntry(void* ctx, const void* key, const void* value) {
  auto& lookup = *static_cast<Lookup*>(ctx);
  if (lookup.found || !EqualAt(*lookup.type->key, key, lookup.key, lookup.depth)) return;
  lookup.found = true;
  lookup.equal = EqualAt(*lookup.type->elem, value, lookup.value, lookup.depth);
}

// Each entry of the first map starts a full walk of the other, so two equal maps of 3 entries take
// 3 × 3 = 9 calls of `FindEntry`. Iteration order has no effect on the result.
void CompareEntry(void* ctx, const void* key, const void* value) {
  auto& comparison = *static_cast<Comparison*>(ctx);
  if (!comparison.equal) return;
  Lookup lookup{.type = comparison.type, .key = key, .value = value, .depth = comparison.depth};
  comparison.type->for_each(comparison.other, &lookup, &FindEntry);
  comparison.equal = lookup.found && lookup.equal;
}

// Maps of one type with as many entries: every entry of `a` has a key in
// `b` holding an equal value. Keys are unique, so that is all of `b` too.
bool SameEntries(const Type& type, const void* a, const void* b, std::size_t depth) {
  // Only the entries of `a` are looked up, so without this check {1: 1} would equal {1: 1, 2: 2}.
  // For two empty maps no entry is compared and `equal` keeps its initial true.
  if (type.length(a) != type.length(b)) return false;
  Comparison comparison{.type = &type, .other = b, .depth = depth};
  type.for_each(a, &comparison, &CompareEntry);
  return comparison.equal;
}

bool SameElements(const Type& type, const void* a, const void* b, std::size_t depth) {
  const std::size_t n = type.kind == Kind::kArray ? type.len : type.length(a);
  // An array's length belongs to its type, so only lists can differ here; past this line `n` holds
  // for both sides.
  if (type.kind == Kind::kSlice && type.length(b) != n) return false;
  if (type.bytes != nullptr) return std::ranges::equal(type.bytes(a), type.bytes(b));
  for (std::size_t i = 0; i < n; ++i) {
    if (!EqualAt(*type.elem, type.element(a, i), type.element(b, i), depth)) return false;
  }
  return true;
}

// A marker's address function ignores the record and gives one shared object for both sides, so
// `EqualAt` accepts it by address.
bool SameFields(const Type& type, const void* a, const void* b, std::size_t depth) {
  return std::ranges::all_of(type.fields, [&](const Field& f) {
    return !f.exported || EqualAt(*f.type, f.address(a), f.address(b), depth);
  });
}

bool EqualAt(const Type& type, const void* a, const void* b, std::size_t depth) {
  // Must precede the depth check: a value that refers to itself, compared with itself, ends here
  // as equal.
  if (a == b) return true;
  // The outermost value has depth 0, so depths 0 to 255 are compared and a pair at 256 is unequal
  // unless its addresses match.
  if (depth == kEqualMaxDepth) return false;
  ++depth;
  switch (type.kind) {
    case Kind::kBool:
      return SameScalar<bool>(a, b);
    case Kind::kInt8:
      return SameScalar<std::int8_t>(a, b);
    case Kind::kInt16:
      return SameScalar<std::int16_t>(a, b);
    case Kind::kInt32:
      return SameScalar<std::int32_t>(a, b);
    case Kind::kInt64:
      return SameScalar<std::int64_t>(a, b);
    case Kind::kInt:
      return type.size == sizeof(long) ? SameScalar<long>(a, b) : SameScalar<long long>(a, b);
    case Kind::kUint8:
      return SameScalar<std::uint8_t>(a, b);
    case Kind::kUint16:
      return SameScalar<std::uint16_t>(a, b);
    case Kind::kUint32:
      return SameScalar<std::uint32_t>(a, b);
    case Kind::kUint64:
      return SameScalar<std::uint64_t>(a, b);
    case Kind::kUint:
      return type.size == sizeof(unsigned long) ? SameScalar<unsigned long>(a, b)
                                                : SameScalar<unsigned long long>(a, b);
    case Kind::kFloat32:
      return SameScalar<float>(a, b);
    case Kind::kFloat64:
      return SameScalar<double>(a, b);
    case Kind::kString:
      return std::ranges::equal(type.bytes(a), type.bytes(b));
    case Kind::kArray:
    case Kind::kSlice:
      return SameElements(type, a, b, depth);
    case Kind::kMap:
      return SameEntries(type, a, b, depth);
    case Kind::kPointer: {
      const void* left = type.deref(a);
      const void* right = type.deref(b);
      // Two nulls are equal and one null is not; past this line both sides can be followed.
      if (left == nullptr || right == nullptr) return left == right;
      return EqualAt(*type.elem, left, right, depth);
    }
    case Kind::kInterface: {
      const Type* held = type.held_type(a);
      // Held types are compared by descriptor address before any value is read, so a 32-bit 5 and
      // a 64-bit 5 differ.
      if (held != type.held_type(b)) return false;
      return held == nullptr || EqualAt(*held, type.held_value(a), type.held_value(b), depth);
    }
    case Kind::kStruct:
      return SameFields(type, a, b, depth);
  }
  return false;
}

}  // namespace

bool Equal(const Type& type, const void* a, const void* b) { return EqualAt(type, a, b, 0); }

}  // namespace tev::reflect
