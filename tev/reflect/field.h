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
#pragma once

#include <array>
#include <string_view>
#include <type_traits>

#include "tev/reflect/any.h"
#include "tev/reflect/type.h"

namespace tev::reflect {

namespace detail {

template <auto Member>
struct MemberTraits;

template <class C, class M, M C::*P>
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

}  // namespace detail

// A data member.
template <auto Member>
constexpr Field FieldOf(std::string_view name, std::string_view tags = {}) {
  using Traits = detail::MemberTraits<Member>;
  return Field{name,  &detail::TypeStore<detail::CanonicalT<typename Traits::Value>>::value,
               tags,  detail::IsExportedName(name),
               false, &Traits::Address};
}

// An embedded record: a public base class of `Outer`.
template <class Outer, class Base>
constexpr Field Embedded(std::string_view name, std::string_view tags = {}) {
  static_assert(std::is_base_of_v<Base, Outer>);
  return Field{name, &detail::TypeStore<detail::CanonicalT<Base>>::value,
               tags, detail::IsExportedName(name),
               true, &detail::BaseAddress<Outer, Base>};
}

// An embedded marker interface. It holds no data, is never tagged and writes
// nothing; it is declared so that field positions match the record's layout.
constexpr Field Marker(std::string_view name) {
  return Field{name, &detail::TypeStore<detail::CanonicalT<Any>>::value,
               {},   detail::IsExportedName(name),
               true, &detail::MarkerAddress};
}

template <class... F>
constexpr std::array<Field, sizeof...(F)> Fields(F... fields) {
  return {fields...};
}

}  // namespace tev::reflect
