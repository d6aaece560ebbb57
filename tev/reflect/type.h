// SPDX-License-Identifier: MIT
// Run-time type information for the values that tevfx serialises and that
// stand where "a value of any kind" is expected.
//
// `TypeOf<T>()` returns the one static descriptor of a type: its kind, its
// display name (the package-qualified record name, with a leading "*" for a
// reference), its element, key and field types, and type-erased accessors
// that let the codecs walk a value without knowing its C++ type. Descriptors
// are constant-initialised and immutable: safe to share between threads.
//
// How C++ types map to kinds:
//   bool -> bool; int8_t..int64_t -> int8..int64; uint8_t..uint64_t ->
//   uint8..uint64 on every platform; whichever of long / long long (and
//   their unsigned forms) is not a fixed-width type here -> int / uint (the
//   machine-word kinds, which the binary codec refuses); float -> float32;
//   double -> float64; std::string -> string; std::array<T, N> -> [N]T;
//   std::vector<T> -> []T; std::map / std::unordered_map (any map with
//   `key_type` and `mapped_type`; a hash map also has `hasher`) -> map[K]V;
//   T* and const T* -> *T; reflect::Any -> interface {}; a record (a class
//   with `kTypeName`, and `Describe()` for its fields) -> struct; a record that
//   is a fixed byte array (`using reflect_array = std::array<uint8_t, N>` and
//   derived from it, e.g. ids::ShortID) -> [N]uint8 under its own name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tev/errors/error.h"
#include "tev/reflect/name.h"
#include "tev/reflect/owner.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::reflect {

enum class Kind : std::uint8_t {
  kBool,
  kInt,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint,
  kUint8,
  kUint16,
  kUint32,
  kUint64,
  kFloat32,
  kFloat64,
  kString,
  kArray,
  kSlice,
  kMap,
  kPointer,
  kInterface,
  kStruct,
};

// The kind's own name: "int", "uint64", "float64", "string", "struct", ...
std::string_view KindName(Kind kind);

struct Type;
class Any;
struct FlatForm;

namespace detail {
struct FieldMaker;
}  // namespace detail

// One declared field of a record. Fields are made only by `FieldOf`,
// `Embedded` and `Marker` (field.h), from the record's member pointers and
// base classes, so `address` always finds the field of the record it is
// given; they can be copied and read, never changed.
struct Field {
  const std::string_view name;
  const Type* const type = nullptr;
  // Tags in the form `key:"value" other:"value"`.
  const std::string_view tags;
  const bool exported = false;
  // The field is a whole record placed inside the outer one (a base class).
  const bool embedded = false;
  // Address of the field inside a record whose address is given.
  const void* (*const address)(const void* record) = nullptr;

  // The text of the tag with this key, if the field has one.
  constexpr std::optional<std::string_view> Tag(std::string_view key) const;

 private:
  friend struct detail::FieldMaker;
  constexpr Field(std::string_view field_name, const Type* field_type, std::string_view field_tags,
                  bool is_exported, bool is_embedded, const void* (*address_of)(const void*))
      : name(field_name),
        type(field_type),
        tags(field_tags),
        exported(is_exported),
        embedded(is_embedded),
        address(address_of) {}
};

// Visits one map entry: key and value addresses.
using MapVisitor = void (*)(void* ctx, const void* key, const void* value);
// Reads one map entry into a fresh key and value; false stops the reading.
using EntryReader = bool (*)(void* ctx, void* key, void* value);

// How reading a map's entries ended: all read, stopped by the entry reader,
// or refused because the keys crowd into a few of a hash map's buckets (see
// `kMapProbeBudget`).
enum class EntriesRead { kDone, kStopped, kCrowded };

// A hash map whose hasher is not keyed can be made slow by whoever picks its
// keys: keys that share a bucket make each insertion walk all of them, and
// n such keys take n^2/2 steps. Readers of hash maps therefore count the
// entries each insertion's bucket already holds, and stop once the count
// passes this many per entry read (plus a small constant): a hash that
// spreads the keys as a random one would takes about half a step per entry,
// so no honest value comes near, and reading stays linear in the entries.
inline constexpr std::size_t kMapProbeBudget = 8;

struct Type {
  Kind kind;
  std::string_view name;
  const Type* elem = nullptr;     // array, slice, pointer element; map value
  const Type* key = nullptr;      // map key
  std::size_t len = 0;            // array length
  std::span<const Field> fields;  // record fields, in declaration order

  // Type-erased access to a value of this type at `v`. Only the hooks that
  // make sense for the kind are set.
  std::size_t (*length)(const void* v) = nullptr;                  // slice, map, string
  const void* (*element)(const void* v, std::size_t i) = nullptr;  // array, slice
  // The raw bytes of a byte array, byte slice or string.
  std::span<const std::uint8_t> (*bytes)(const void* v) = nullptr;
  // Pointer: the pointee's address, or nullptr for a null reference.
  const void* (*deref)(const void* v) = nullptr;
  // Interface: the held value's type (nullptr when it holds nothing) and address.
  const Type* (*held_type)(const void* v) = nullptr;
  const void* (*held_value)(const void* v) = nullptr;
  // Map: calls `visit` for every entry in the map's iteration order.
  void (*for_each)(const void* v, void* ctx, MapVisitor visit) = nullptr;
  // Records with a JSON form of their own (a `MarshalJSON()` member).
  Result<std::string> (*marshal_json)(const void* v) = nullptr;

  // Hooks that change a value, for the readers. Like the ones above, only
  // those that make sense for the kind are set.
  // sizeof the C++ type.
  std::size_t size = 0;
  // Slice: makes the list `n` elements long (new elements are zero values).
  void (*resize)(void* v, std::size_t n) = nullptr;
  // Slice: makes room for `n` elements at once, so that growing the list to
  // `n` copies nothing.
  void (*reserve)(void* v, std::size_t n) = nullptr;
  // Slice: how many elements the list holds room for.
  std::size_t (*capacity)(const void* v) = nullptr;
  // String and byte slice: replaces the contents with `bytes`.
  void (*assign_bytes)(void* v, std::span<const std::uint8_t> bytes) = nullptr;
  // Map: empties the map, then reads `n` entries one by one through `read`
  // and inserts them; stops as soon as `read` answers false, or (hash maps)
  // when the keys crowd into a few buckets. A hash map first makes room for
  // `room` entries, so that its buckets are made once.
  EntriesRead (*read_entries)(void* v, std::size_t n, std::size_t room, void* ctx,
                              EntryReader read) = nullptr;
  // Every kind but references: a new zero value of the type, owned by the
  // result; `object` is set to its address.
  Owner (*make)(void*& object) = nullptr;

  // Positions known when the type is compiled.
  // Byte arrays: the bytes are the value itself (it holds nothing else).
  bool dense = false;
  // Slices: the elements lie one after another, `elem->size` bytes apart.
  bool contiguous = false;
  // Described records: writes to `out` the address of every field, in
  // declaration order, each field of a record held by value followed at once
  // by its own (`leaf_count` addresses in all).
  void (*leaves)(const void* record, const void** out) = nullptr;
  std::size_t leaf_count = 0;
  // Described records of at most 64 leaves: their binary form compiled from
  // the declaration, for the leaves it can take (flat.h).
  const FlatForm* flat = nullptr;
};

constexpr std::optional<std::string_view> Field::Tag(std::string_view key) const {
  std::string_view rest = tags;
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon + 1 >= rest.size() || rest[colon + 1] != '"') {
      return std::nullopt;
    }
    const std::string_view k = rest.substr(0, colon);
    rest.remove_prefix(colon + 2);
    const std::size_t close = rest.find('"');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view value = rest.substr(0, close);
    rest.remove_prefix(close + 1);
    if (k == key) return value;
  }
  return std::nullopt;
}

template <class T>
constexpr const Type& TypeOf();

namespace detail {

template <class T>
concept Record = requires {
  { T::kTypeName } -> std::convertible_to<std::string_view>;
};

template <class T>
concept DescribedRecord = Record<T> && requires { T::Describe(); };

template <class T>
concept ByteArrayRecord = Record<T> && requires { typename T::reflect_array; };

template <class T>
concept HasMarshalJSON = requires(const T& t) {
  { t.MarshalJSON() };
};

template <class T>
struct IsStdArray : std::false_type {};
template <class E, std::size_t N>
struct IsStdArray<std::array<E, N>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};

// Maps are recognised by their member types, so that this header need not
// include the map headers: std::map and std::unordered_map, and a hash map
// (one with a `hasher`) is read with its buckets watched.
template <class T>
concept MapType = requires(const T& m) {
  typename T::key_type;
  typename T::mapped_type;
  m.begin();
  m.size();
};

template <class T>
struct IsMap : std::bool_constant<MapType<T>> {};

template <class T>
    struct IsHashMap : std::bool_constant < MapType<T>&& requires {
  typename T::hasher;
}>{};

template <class T>
struct Canonical {
  using type = std::remove_cv_t<T>;
};
template <class T>
struct Canonical<T*> {
  using type = std::remove_cv_t<T>*;
};
template <class T>
struct Canonical<T* const> {
  using type = std::remove_cv_t<T>*;
};
template <class T>
using CanonicalT = typename Canonical<std::remove_cvref_t<T>>::type;

template <class T>
constexpr Type MakeType();

// The one descriptor of each type. Pointer types are named by their pointee
// without cv-qualifiers, so `T*` and `const T*` share one descriptor.
// The one descriptor of each type lives in a static member whose definition
// follows MakeType. Naming it (taking its address) does not force it to be
// built at once, so a record whose fields refer back to the record itself is
// described once the record is complete.
template <class T>
struct TypeStore {
  static const Type value;
};

// The compiled flat form of a described record (flat.h), named the same way.
template <class T>
struct FlatStore {
  static const FlatForm value;
};

// The integer types that are none of the fixed-width ones on this platform:
// `long` and `long long` (and their unsigned forms) whichever of them the
// fixed-width names do not stand for. Their width is the platform's, so they
// are the machine-word kinds `int` and `uint`, which the binary codec
// refuses. Every fixed-width type is its sized kind on every platform.
template <class T>
inline constexpr bool kIsFixedWidthInteger =
    std::is_same_v<T, std::int8_t> || std::is_same_v<T, std::int16_t> ||
    std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t> ||
    std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
    std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>;
template <class T>
inline constexpr bool kIsMachineWord =
    !kIsFixedWidthInteger<T> &&
    (std::is_same_v<T, long> || std::is_same_v<T, long long> || std::is_same_v<T, unsigned long> ||
     std::is_same_v<T, unsigned long long>);

template <class T>
constexpr auto NameOf();

template <class T>
inline constexpr auto kName = NameOf<T>();

template <std::size_t V>
inline constexpr auto kDecimal = Decimal<V>();

template <std::size_t N>
constexpr auto Literal(const char (&text)[N]) {
  return Concat<N - 1>(std::string_view(text, N - 1));
}

template <class T>
constexpr auto NameOf() {
  if constexpr (std::is_same_v<T, bool>) {
    return Literal("bool");
  } else if constexpr (std::is_same_v<T, std::int8_t>) {
    return Literal("int8");
  } else if constexpr (std::is_same_v<T, std::int16_t>) {
    return Literal("int16");
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return Literal("int32");
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return Literal("int64");
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return Literal("uint8");
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return Literal("uint16");
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return Literal("uint32");
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return Literal("uint64");
  } else if constexpr (kIsMachineWord<T> && std::is_signed_v<T>) {
    return Literal("int");
  } else if constexpr (kIsMachineWord<T>) {
    return Literal("uint");
  } else if constexpr (std::is_same_v<T, float>) {
    return Literal("float32");
  } else if constexpr (std::is_same_v<T, double>) {
    return Literal("float64");
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Literal("string");
  } else if constexpr (std::is_same_v<T, Any>) {
    return Literal("interface {}");
  } else if constexpr (Record<T>) {
    constexpr std::string_view n = T::kTypeName;
    return Concat<n.size()>(n);
  } else if constexpr (std::is_pointer_v<T>) {
    using P = std::remove_cv_t<std::remove_pointer_t<T>>;
    constexpr auto inner = kName<P>.view();
    return Concat<1 + inner.size()>(std::string_view("*"), inner);
  } else if constexpr (IsStdArray<T>::value) {
    constexpr auto n = kDecimal<std::tuple_size_v<T>>.view();
    constexpr auto inner = kName<typename T::value_type>.view();
    return Concat<2 + n.size() + inner.size()>(std::string_view("["), n, std::string_view("]"),
                                               inner);
  } else if constexpr (IsVector<T>::value) {
    constexpr auto inner = kName<typename T::value_type>.view();
    return Concat<2 + inner.size()>(std::string_view("[]"), inner);
  } else if constexpr (IsMap<T>::value) {
    constexpr auto k = kName<typename T::key_type>.view();
    constexpr auto v = kName<typename T::mapped_type>.view();
    return Concat<5 + k.size() + v.size()>(std::string_view("map["), k, std::string_view("]"), v);
  } else {
    static_assert(sizeof(T) == 0, "type has no reflection descriptor");
  }
}

template <class T>
const void* ElementOfArray(const void* v, std::size_t i) {
  return static_cast<const T*>(v)->data() + i;
}

template <class T>
std::span<const std::uint8_t> BytesOf(const void* v) {
  const T& t = *static_cast<const T*>(v);
  return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

template <class T>
std::size_t LengthOf(const void* v) {
  return static_cast<const T*>(v)->size();
}

template <class P>
const void* DerefPointer(const void* v) {
  // The bytes at `v` hold a pointer (a field of type P, or the pointer an
  // `Any` keeps); copying them out avoids reading through a mismatched type.
  P p = nullptr;
  std::memcpy(static_cast<void*>(&p), v, sizeof p);  // NOLINT(bugprone-sizeof-expression)
  return static_cast<const void*>(p);
}

template <class M>
void ForEachEntry(const void* v, void* ctx, MapVisitor visit) {
  for (const auto& [k, val] : *static_cast<const M*>(v)) visit(ctx, &k, &val);
}

template <class T>
void ResizeList(void* v, std::size_t n) {
  static_cast<T*>(v)->resize(n);
}

template <class T>
void ReserveList(void* v, std::size_t n) {
  static_cast<T*>(v)->reserve(n);
}

template <class T>
std::size_t CapacityOf(const void* v) {
  return static_cast<const T*>(v)->capacity();
}

template <class T>
void AssignBytes(void* v, std::span<const std::uint8_t> bytes) {
  using E = typename T::value_type;
  static_cast<T*>(v)->assign(reinterpret_cast<const E*>(bytes.data()),
                             reinterpret_cast<const E*>(bytes.data() + bytes.size()));
}

template <class M>
EntriesRead ReadEntries(void* v, std::size_t n, [[maybe_unused]] std::size_t room, void* ctx,
                        EntryReader read) {
  M& m = *static_cast<M*>(v);
  m.clear();
  if constexpr (IsHashMap<M>::value) m.reserve(room);
  // Hash maps: the steps the insertions' bucket walks take (kMapProbeBudget).
  std::size_t steps = 0;
  for (std::size_t i = 0; i < n; ++i) {
    typename M::key_type key{};
    typename M::mapped_type value{};
    if (!read(ctx, &key, &value)) return EntriesRead::kStopped;
    if constexpr (IsHashMap<M>::value) {
      // Counting the bucket costs what the insertion's own walk costs.
      steps += m.bucket_size(m.bucket(key));
      if (steps > kMapProbeBudget * (i + 1) + 64) return EntriesRead::kCrowded;
    }
    m.insert_or_assign(std::move(key), std::move(value));
  }
  return EntriesRead::kDone;
}

template <class T>
Owner MakeValue(void*& object) {
  T* made = nullptr;
  Owner owned = Owner::Make<T>(made);
  object = made;
  return owned;
}

template <class T>
Result<std::string> MarshalJSONOf(const void* v) {
  return static_cast<const T*>(v)->MarshalJSON();
}

template <class T>
inline constexpr auto kFieldsOf = T::Describe();

// A list of a record's field declarations, as types.
template <class... D>
struct DeclList {
  static constexpr std::size_t kSize = sizeof...(D);
};

template <std::size_t K, class List>
struct DeclAtIndex;
template <std::size_t K, class First, class... Rest>
struct DeclAtIndex<K, DeclList<First, Rest...>> : DeclAtIndex<K - 1, DeclList<Rest...>> {};
template <class First, class... Rest>
struct DeclAtIndex<0, DeclList<First, Rest...>> {
  using type = First;
};

// The K-th declaration of a list.
template <std::size_t K, class List>
using DeclAt = typename DeclAtIndex<K, List>::type;

// The declarations of a record's fields, as types (field.h).
template <class T>
using DeclsOf = typename std::remove_cvref_t<decltype(T::Describe())>::Decls;

template <class V>
inline constexpr bool kHasLeaves = DescribedRecord<V> && !ByteArrayRecord<V>;

template <class T>
constexpr std::size_t LeafCount();

template <class Decl>
constexpr std::size_t DeclLeafCount() {
  using V = typename Decl::Value;
  if constexpr (kHasLeaves<V>) {
    return 1 + LeafCount<V>();
  } else {
    return 1;
  }
}

template <class... D>
constexpr std::size_t SumLeafCounts(DeclList<D...>*) {
  return (std::size_t{0} + ... + DeclLeafCount<D>());
}

template <class T>
constexpr std::size_t LeafCount() {
  return SumLeafCounts(static_cast<DeclsOf<T>*>(nullptr));
}

template <class T>
void LeavesOf(const void* record, const void** out);

template <class Decl>
[[gnu::always_inline]] inline void DeclLeaves(const void* record, const void**& out) {
  const void* at = Decl::Address(record);
  *out++ = at;
  using V = typename Decl::Value;
  if constexpr (kHasLeaves<V>) {
    LeavesOf<V>(at, out);
    out += LeafCount<V>();
  }
}

template <class... D>
[[gnu::always_inline]] inline void AllLeaves(const void* record, const void** out,
                                             DeclList<D...>*) {
  (DeclLeaves<D>(record, out), ...);
}

template <class T>
void LeavesOf(const void* record, const void** out) {
  AllLeaves(record, out, static_cast<DeclsOf<T>*>(nullptr));
}

const Type* AnyHeldType(const void* v);
const void* AnyHeldValue(const void* v);

template <class T>
constexpr Kind ScalarKind() {
  if constexpr (std::is_same_v<T, bool>)
    return Kind::kBool;
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return Kind::kInt8;
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return Kind::kInt16;
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return Kind::kInt32;
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return Kind::kInt64;
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    return Kind::kUint8;
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return Kind::kUint16;
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return Kind::kUint32;
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return Kind::kUint64;
  else if constexpr (kIsMachineWord<T>)
    return std::is_signed_v<T> ? Kind::kInt : Kind::kUint;
  else if constexpr (std::is_same_v<T, float>)
    return Kind::kFloat32;
  else if constexpr (std::is_same_v<T, double>)
    return Kind::kFloat64;
  else
    static_assert(sizeof(T) == 0, "not a scalar");
}

template <class T>
inline constexpr bool kIsScalar =
    std::is_arithmetic_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, long double>;

template <class T>
constexpr Type MakeType() {
  Type t{};
  t.name = kName<T>.view();
  t.size = sizeof(T);  // NOLINT(bugprone-sizeof-expression): references have a size too
  if constexpr (!std::is_pointer_v<T> && std::is_default_constructible_v<T>) {
    t.make = &MakeValue<T>;
  }
  if constexpr (kIsScalar<T>) {
    t.kind = ScalarKind<T>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    t.kind = Kind::kString;
    t.length = &LengthOf<T>;
    t.bytes = &BytesOf<T>;
    t.assign_bytes = &AssignBytes<T>;
  } else if constexpr (std::is_same_v<T, Any>) {
    t.kind = Kind::kInterface;
    t.held_type = &AnyHeldType;
    t.held_value = &AnyHeldValue;
  } else if constexpr (ByteArrayRecord<T>) {
    using A = typename T::reflect_array;
    static_assert(std::is_base_of_v<A, T>);
    t.kind = Kind::kArray;
    // Spelled as a dependent type so that the descriptor is built where T is
    // instantiated, after MakeType is defined.
    t.elem = &TypeStore<std::conditional_t<sizeof(T) != 0, std::uint8_t, void>>::value;
    t.len = std::tuple_size_v<A>;
    t.element = &ElementOfArray<A>;
    t.bytes = &BytesOf<A>;
    t.dense = std::is_standard_layout_v<T> && sizeof(T) == std::tuple_size_v<A>;
    if constexpr (HasMarshalJSON<T>) t.marshal_json = &MarshalJSONOf<T>;
  } else if constexpr (Record<T>) {
    t.kind = Kind::kStruct;
    if constexpr (DescribedRecord<T>) {
      t.fields = std::span<const Field>(kFieldsOf<T>.fields);
      t.leaves = &LeavesOf<T>;
      t.leaf_count = LeafCount<T>();
      if constexpr (LeafCount<T>() <= 64) t.flat = &FlatStore<T>::value;
    }
    if constexpr (HasMarshalJSON<T>) t.marshal_json = &MarshalJSONOf<T>;
  } else if constexpr (std::is_pointer_v<T>) {
    t.kind = Kind::kPointer;
    t.elem = &TypeStore<CanonicalT<std::remove_cv_t<std::remove_pointer_t<T>>>>::value;
    t.deref = &DerefPointer<T>;
  } else if constexpr (IsStdArray<T>::value) {
    using E = typename T::value_type;
    t.kind = Kind::kArray;
    t.elem = &TypeStore<CanonicalT<E>>::value;
    t.len = std::tuple_size_v<T>;
    t.element = &ElementOfArray<T>;
    if constexpr (std::is_same_v<E, std::uint8_t>) {
      t.bytes = &BytesOf<T>;
      t.dense = sizeof(T) == std::tuple_size_v<T>;
    }
  } else if constexpr (IsVector<T>::value) {
    using E = typename T::value_type;
    static_assert(!std::is_same_v<E, bool>,
                  "std::vector<bool> packs its elements into bits, which no descriptor can "
                  "address: hold booleans in a std::vector<std::array<bool, 1>> or a "
                  "std::array<bool, N>");
    t.kind = Kind::kSlice;
    t.elem = &TypeStore<CanonicalT<E>>::value;
    t.length = &LengthOf<T>;
    t.element = &ElementOfArray<T>;
    t.resize = &ResizeList<T>;
    t.reserve = &ReserveList<T>;
    t.capacity = &CapacityOf<T>;
    t.contiguous = true;
    if constexpr (std::is_same_v<E, std::uint8_t>) {
      t.bytes = &BytesOf<T>;
      t.assign_bytes = &AssignBytes<T>;
    }
  } else if constexpr (IsMap<T>::value) {
    t.kind = Kind::kMap;
    t.key = &TypeStore<CanonicalT<typename T::key_type>>::value;
    t.elem = &TypeStore<CanonicalT<typename T::mapped_type>>::value;
    t.length = &LengthOf<T>;
    t.for_each = &ForEachEntry<T>;
    t.read_entries = &ReadEntries<T>;
  }
  return t;
}

template <class T>
constinit const Type TypeStore<T>::value = MakeType<T>();

}  // namespace detail

template <class T>
constexpr const Type& TypeOf() {
  return detail::TypeStore<detail::CanonicalT<T>>::value;
}

namespace detail {

// The kind an integer type of this platform has: sized when it is one of the
// fixed-width types, the machine word otherwise.
template <class T>
constexpr Kind ExpectedIntegerKind() {
  if constexpr (std::is_same_v<T, std::int32_t>) return Kind::kInt32;
  if constexpr (std::is_same_v<T, std::int64_t>) return Kind::kInt64;
  if constexpr (std::is_same_v<T, std::uint32_t>) return Kind::kUint32;
  if constexpr (std::is_same_v<T, std::uint64_t>) return Kind::kUint64;
  return std::is_signed_v<T> ? Kind::kInt : Kind::kUint;
}

static_assert(ScalarKind<std::int64_t>() == Kind::kInt64);
static_assert(ScalarKind<std::uint64_t>() == Kind::kUint64);
static_assert(ScalarKind<std::int32_t>() == Kind::kInt32);
static_assert(ScalarKind<std::int8_t>() == Kind::kInt8);
static_assert(ScalarKind<long>() == ExpectedIntegerKind<long>());
static_assert(ScalarKind<long long>() == ExpectedIntegerKind<long long>());
static_assert(ScalarKind<unsigned long>() == ExpectedIntegerKind<unsigned long>());
static_assert(ScalarKind<std::intptr_t>() == ExpectedIntegerKind<std::intptr_t>());
static_assert(ScalarKind<std::size_t>() == ExpectedIntegerKind<std::size_t>());
// Exactly one of long and long long is 64 bits wide and not the fixed-width
// 64-bit type on a 64-bit platform, or long is 32 bits wide: either way one
// 64-bit signed type is the machine word only when int64_t is the other.
static_assert((ScalarKind<long>() == Kind::kInt) || (ScalarKind<long long>() == Kind::kInt) ||
              sizeof(long) == 4);
static_assert(kName<std::int64_t>.view() == "int64" && kName<std::uint64_t>.view() == "uint64");

}  // namespace detail

}  // namespace tev::reflect

// The flat forms that the descriptors above point at.
#include "tev/reflect/flat.h"  // IWYU pragma: export
#pragma GCC visibility pop
