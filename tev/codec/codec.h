// SPDX-License-Identifier: MIT
// `Codec`: the serializer interface of the binary form.
//
// `MarshalInto` appends a value's binary form to a packer; `Size` gives the
// number of bytes that `MarshalInto` would append for it; `MarshalWithPrefix`
// writes a prefix and the form into a new buffer sized once for both;
// `UnmarshalFrom` reads a form back into a target, the exact inverse of
// `MarshalInto`.
// Implementations are safe for concurrent use; a packer belongs to one call.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/utils/wrappers/packer.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::codec {

// The capacity, in bytes, that a new output buffer starts with when the size
// of the output is not known in advance.
inline constexpr std::int64_t initialSliceCap = 128;

class Codec {
 public:
  virtual ~Codec() = default;

  // Appends the binary form of `value` to `p`. A value that holds nothing is
  // `ErrMarshalNil`.
  virtual Error MarshalInto(const reflect::Any& value, wrappers::Packer& p) const = 0;

  // The number of bytes `MarshalInto` appends for `value` when it succeeds.
  virtual Result<std::int64_t> Size(const reflect::Any& value) const = 0;

  // Reads one value's binary form from `p` into `target`, leaving `p.Offset`
  // just after it. A target that holds nothing is `ErrUnmarshalNil`. On an
  // error the target holds whatever was read before it and must not be used,
  // and `p.Offset` is where the part refused begins, as the codec manager's
  // `Unmarshal` reports it (manager.h).
  virtual Error UnmarshalFrom(wrappers::Unpacker& p, const reflect::Target& target) const = 0;

  // `prefix` followed by the binary form of `value`: what a packer that
  // starts empty with `MaxSize` = `max_size` holds after
  // `PackFixedBytes(prefix)` and `MarshalInto(value)`, or the first error of
  // the two. The buffer is allocated once, for the whole output, when `Size`
  // knows its length; otherwise it starts at `initialSliceCap` and grows.
  virtual Result<std::vector<std::uint8_t>> MarshalWithPrefix(std::span<const std::uint8_t> prefix,
                                                              const reflect::Any& value,
                                                              std::int64_t max_size) const;
};

}  // namespace tev::codec
#pragma GCC visibility pop
