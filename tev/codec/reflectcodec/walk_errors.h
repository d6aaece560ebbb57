// SPDX-License-Identifier: MIT
// The errors of the reflection codec's walk, with their exact texts, and the
// printing of a value with its field names for them. Internal to the
// reflection codec.
#pragma once

#include <cstddef>
#include <string>

#include "tev/codec/errors.h"
#include "tev/codec/reflectcodec/generic_codec.h"
#include "tev/errors/error.h"
#include "tev/reflect/type.h"

namespace tev::reflectcodec::detail {

using reflect::Kind;
using reflect::Type;

// Records nest through references, lists and maps without bound (a record
// that refers to itself, a long chain); walking deeper than this would risk
// the stack, so the value is refused instead.
inline constexpr int kMaxDepth = 1000;

// Each error below is made with its fixed text in walk_errors.cc, so that
// the readers and writers need no formatting library.
Error DepthError();
Error UnsupportedError(const Type& type);
Error SliceLenError(std::size_t n);
Error ZeroLengthSliceError();
Error ZeroLengthMapError();
Error RecursiveError(const Type& type);
// A reference kind where bytes are read.
Error UnmarshalReferenceError(const Type& type);
// A map whose keys crowd the host's hash table's buckets.
Error CrowdedMapKeysError(const Type& type);
// A declared count of `n` elements where `remaining` bytes are left.
Error DeclaredCountError(std::size_t n, std::size_t remaining);
// A map key of `key_type` at `key` that failed to write with `err`.
Error MapKeyError(const Type& key_type, const void* key, const Error& err);

// A value printed with the names of its record fields, for error texts.
void FormatValue(std::string& out, const Type& type, const void* v, int depth);

}  // namespace tev::reflectcodec::detail
