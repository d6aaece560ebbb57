// `Codec`: the serializer interface of the binary form.
//
// `MarshalInto` appends a value's binary form to a packer; `Size` gives the
// number of bytes that `MarshalInto` would append for it. Implementations are
// safe for concurrent use; a packer belongs to one call.
#pragma once

#include <cstdint>

#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/utils/wrappers/packer.h"

namespace tev::codec {

class Codec {
 public:
  virtual ~Codec() = default;

  // Appends the binary form of `value` to `p`. A value that holds nothing is
  // `ErrMarshalNil`.
  virtual Error MarshalInto(const reflect::Any& value, wrappers::Packer& p) const = 0;

  // The number of bytes `MarshalInto` appends for `value` when it succeeds.
  virtual Result<std::int64_t> Size(const reflect::Any& value) const = 0;
};

}  // namespace tev::codec
