// SPDX-License-Identifier: MIT
// `Registry`: what a feature extension sees of its host's codec.
//
// `RegisterType` makes the concrete type of the given value known to the
// codec, so that values of it can stand where a value of any kind is written.
// Registering a type twice fails with an error that wraps `ErrDuplicateType`.
// Implementations are safe for concurrent use.
#pragma once

#include "tev/errors/error.h"
#include "tev/reflect/any.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::codec {

class Registry {
 public:
  virtual ~Registry() = default;
  virtual Error RegisterType(const reflect::Any& value) = 0;
};

}  // namespace tev::codec
#pragma GCC visibility pop
