// SPDX-License-Identifier: MIT
// A record of any kind in JSON: the envelope {"type": "<kind>", "value": {...}}.
//
// `<kind>` is the record's display name ("secp256k1fx.TransferOutput") and
// the value is the record's own JSON form. This is the form a host shows a
// value of any kind in (the tevfx tool's `decode --json` prints exactly
// these bytes). `UnmarshalAnyJSON` reads it back strictly: exactly the keys
// "type" and "value", a kind from the given table (else `ErrJSONUnknownKind`,
// naming it) and the kind's own strict reader for the value (json_reading.h);
// the result owns a new record. Pure functions, safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/vms/secp256k1fx/json_reading.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1fx {

// A record kind an envelope may name.
struct JSONKind {
  std::string_view name;                                // the display name
  Result<reflect::Any> (*read)(std::string_view text);  // a new record from its JSON form
};

// A new `T` read from its JSON form, owned by the result.
template <class T>
Result<reflect::Any> ReadJSONAs(std::string_view text) {
  T* record = nullptr;
  reflect::Any made = reflect::Any::Make<T>(record);
  if (Error err = record->UnmarshalJSON(text)) return std::unexpected(err);
  return made;
}

template <class T>
constexpr JSONKind JSONKindOf() {
  return JSONKind{.name = T::kTypeName, .read = &ReadJSONAs<T>};
}

// The seven secp256k1 records: TransferInput, MintOutput, TransferOutput,
// MintOperation, Credential, Input, OutputOwners.
std::span<const JSONKind> JSONKinds();

// The record an envelope holds, of one of `kinds`.
Result<reflect::Any> UnmarshalAnyJSON(std::string_view text, std::span<const JSONKind> kinds);
// The same over the secp256k1 records.
Result<reflect::Any> UnmarshalAnyJSON(std::string_view text);

// The envelope of the record `value` refers to, compact.
Result<std::string> MarshalAnyJSON(const reflect::Any& value);

// The display name of the record `value` refers to.
std::string_view RecordKindName(const reflect::Any& value);

}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
