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

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::reflectcodec::detail {

using reflect::Kind;
using reflect::Type;

// Records nest through references, lists and maps without bound (a record
// that refers to itself, a long chain); walking deeper than this would risk
// the stack, so the value is refused instead.
inline constexpr int kMaxDepth = 1000;

inline Error DepthError() {
  return errors::Errorf("{}: deeper than {}", errMaxDepthExceeded, kMaxDepth);
}

inline Error UnsupportedError(const Type& type) {
  return errors::Errorf("{}: {}", codec::ErrUnsupportedType, reflect::KindName(type.kind));
}

inline Error SliceLenError(std::size_t n) {
  return errors::Errorf("{}; slice length, {}, exceeds maximum length, {}",
                        codec::ErrMaxSliceLenExceeded, n, kMaxSliceLen);
}

inline Error ZeroLengthSliceError() {
  return errors::Errorf("couldn't marshal slice of zero length values: {}",
                        codec::ErrMarshalZeroLength);
}

inline Error ZeroLengthMapError() {
  return errors::Errorf("couldn't marshal map with zero length entries: {}",
                        codec::ErrMarshalZeroLength);
}

inline Error RecursiveError(const Type& type) {
  return errors::Errorf("{}: {}", errRecursiveInterfaceTypes, type.name);
}

// A value printed with the names of its record fields, for error texts.
void FormatValue(std::string& out, const Type& type, const void* v, int depth);

}  // namespace tev::reflectcodec::detail
#pragma GCC visibility pop
