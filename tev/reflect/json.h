// SPDX-License-Identifier: MIT
// The generic JSON form of values, driven by type descriptors.
//
// A record is written as an object of its exported fields under the keys of
// their `json` tags (the field's own name when it has none; `json:"-"` leaves
// a field out), keys in ascending byte order, compact. The fields of an
// embedded record without a key of its own move up into the outer object
// (the shallowest field wins a key, two at the same depth cancel each other);
// embedded markers write nothing. A value whose type has a JSON form of its own
// (the `marshal_json` hook of a `MarshalJSON()` member) is written in that
// form, checked and compacted.
//
// Other kinds: booleans as true/false, integers as unquoted decimals,
// floating-point numbers in their shortest form, texts as JSON strings,
// byte lists as base64 texts, other lists and arrays as arrays (an empty list
// is `[]`), maps with text or integer keys as objects with sorted keys, null
// references and empty values of any kind as `null`.
//
// Failures are error values, never exceptions: a kind that has no JSON form
// (`ErrJSONUnsupportedType`), a value that has none (`ErrJSONUnsupportedValue`:
// NaN, infinities, references nested too deeply, as in a cycle) and a failing
// or malformed own form (`ErrJSONMarshaler`). All functions only read the
// value and are safe to call concurrently on values nobody changes.
#pragma once

#include <string>

#include "tev/errors/error.h"
#include "tev/reflect/type.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::reflect {

inline constinit const errors::Sentinel ErrJSONUnsupportedType{"json: unsupported type"};
inline constinit const errors::Sentinel ErrJSONUnsupportedValue{"json: unsupported value"};
inline constinit const errors::Sentinel ErrJSONMarshaler{"json: error calling MarshalJSON"};

// The JSON text of the value of type `type` at `value`, using the value's own
// form when its type has one.
Result<std::string> MarshalJSON(const Type& type, const void* value);

// The generic form of the value at `value`: like `MarshalJSON`, except that
// the outermost value is written field by field even when its type has a form
// of its own. This is what a record's own `MarshalJSON` calls when it has no
// bespoke form, so that it does not call itself.
Result<std::string> MarshalJSONByFields(const Type& type, const void* value);

template <class T>
Result<std::string> MarshalJSON(const T& value) {
  return MarshalJSON(TypeOf<T>(), &value);
}

template <class T>
Result<std::string> MarshalJSONByFields(const T& value) {
  return MarshalJSONByFields(TypeOf<T>(), &value);
}

}  // namespace tev::reflect
#pragma GCC visibility pop
