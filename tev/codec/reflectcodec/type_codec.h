// SPDX-License-Identifier: MIT
// `TypeCodec`: writes the prefix that names the concrete type of a value held
// where a value of any kind may stand (the linear codec writes a 4-byte type
// ID), and reads it back as a new value of that type. Implementations guard
// their own state and are safe for concurrent use.
#pragma once

#include <cstdint>

#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/reflect/type.h"
#include "tev/utils/wrappers/packer.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::reflectcodec {

class TypeCodec {
 public:
  virtual ~TypeCodec() = default;

  // Writes the prefix of `type` to `p`; an error when `type` has none.
  virtual Error PackPrefix(wrappers::Packer& p, const reflect::Type& type) const = 0;

  // The number of bytes `PackPrefix` writes for `type`.
  virtual std::int64_t PrefixSize(const reflect::Type& type) const = 0;

  // The fewest bytes any prefix takes (a list of values of any kind is
  // sized from it before its elements are read).
  virtual std::int64_t MinPrefixSize() const { return 1; }

  // Reads a prefix from `p` and makes a new zero value of the type it names,
  // owned by the result; an error when the prefix names no type (or the
  // unpacker's latched error). On an error `p.Offset` is where the prefix
  // begins, so that a refused prefix is reported where it is.
  virtual Result<reflect::Any> UnpackPrefix(wrappers::Unpacker& p) const = 0;
};

}  // namespace tev::reflectcodec
#pragma GCC visibility pop
