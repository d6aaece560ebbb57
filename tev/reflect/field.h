// SPDX-License-Identifier: MIT
// Field declarations for records. A record declares its fields once, in
// declaration order, from a static member function:
//
//   struct TransferOutput : OutputOwners {
//     std::uint64_t Amt = 0;
//     static constexpr std::string_view kTypeName = "secp256k1fx.TransferOutput";
//     static constexpr auto Describe() {
//       return reflect::Fields(
//           reflect::Marker("IsState"),
//           reflect::FieldOf<&TransferOutput::Amt>("Amt", R"(serialize:"true" json:"amount")"),
//           reflect::Embedded<TransferOutput, OutputOwners>("OutputOwners",
//                                                           R"(serialize:"true")"));
//     }
//   };
//
// A field is exported when its name starts with an upper-case letter. The
// binary codec and the generic JSON form are both driven by this declaration.
// The declaration keeps each field's member pointer or base class in its
// type, so the codec reaches every field at a position fixed when the record
// is compiled; fields cannot be made any other way. A record that refers to
// itself (through a reference field) names its descriptor once right after
// its definition, `const reflect::Type& kT = reflect::TypeOf<T>();`, so that
// GCC builds the descriptor from the record's side.
#pragma once

#include <array>
#include <string_view>
#include <type_traits>

#include "tev/reflect/any.h"
#include "tev/reflect/type.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::reflect {

namespace detail {

struct FieldMaker {
  static constexpr Field Make(std::string_view name, const Type* type, std::string_view tags,
                              bool exported, bool embedded, const void* (*address)(const void*)) {
    return Field(name, type, tags, exported, embedded, address);
  }
};

template <auto Member>
struct MemberTraits;

template <class C, class M, M C::* P>
struct MemberTraits<P> {
  using Class = C;
  using Value = M;
  static const void* Address(const void* record) {
    return static_cast<const void*>(&(static_cast<const C*>(record)->*P));
  }
};

template <class Outer, class Base>
const void* BaseAddress(const void* record) {
  return static_cast<const Base*>(static_cast<const Outer*>(record));
}

inline const Any kNoMarker{};
inline const void* MarkerAddress(const void*) { return &kNoMarker; }

constexpr bool IsExportedName(std::string_view name) {
  return !name.empty() && name.front() >= 'A' && name.front() <= 'Z';
}

// The declaration of one field, as a type: what the field holds and how to
// reach it from its record, known when the record is compiled.
template <auto Member>
struct MemberDecl {
  using Value = typename MemberTraits<Member>::Value;
  static const void* Address(const void* record) { return MemberTraits<Member>::Address(record); }
  Field field;
};

template <class Outer, class Base>
struct BaseDecl {
  using Value = Base;
  static const void* Address(const void* record) { return BaseAddress<Outer, Base>(record); }
  Field field;
};

struct MarkerDecl {
  using Value = Any;
  static const void* Address(const void* record) { return MarkerAddress(record); }
  Field field;
};

// A record's declared fields: the run-time descriptors, and their
// declarations as types.
template <class... D>
struct FieldList {
  using Decls = DeclList<D...>;
  std::array<Field, sizeof...(D)> fields;
};

}  // namespace detail

// A data member.
template <auto Member>
constexpr detail::MemberDecl<Member> FieldOf(std::string_view name, std::string_view tags = {}) {
  using Traits = detail::MemberTraits<Member>;
  return {detail::FieldMaker::Make(
      name, &detail::TypeStore<detail::CanonicalT<typename Traits::Value>>::value, tags,
      detail::IsExportedName(name), false, &Traits::Address)};
}

// An embedded record: a public base class of `Outer`.
template <class Outer, class Base>
constexpr detail::BaseDecl<Outer, Base> Embedded(std::string_view name,
                                                 std::string_view tags = {}) {
  static_assert(std::is_base_of_v<Base, Outer>);
  return {detail::FieldMaker::Make(name, &detail::TypeStore<detail::CanonicalT<Base>>::value, tags,
                                   detail::IsExportedName(name), true,
                                   &detail::BaseAddress<Outer, Base>)};
}

// An embedded marker interface. It holds no data, is never tagged and writes
// nothing; it is declared so that field positions match the record's layout.
constexpr detail::MarkerDecl Marker(std::string_view name) {
  return {detail::FieldMaker::Make(name, &detail::TypeStore<detail::CanonicalT<Any>>::value, {},
                                   detail::IsExportedName(name), true, &detail::MarkerAddress)};
}

template <class... D>
constexpr detail::FieldList<D...> Fields(D... decls) {
  return {{decls.field...}};
}

}  // namespace tev::reflect
#pragma GCC visibility pop
