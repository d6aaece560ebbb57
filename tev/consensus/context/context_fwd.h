// SPDX-License-Identifier: MIT
// The chain context known by name only: what a header needs that refers to a
// `context::Context` (a record's borrowed `ctx`, a parameter) without
// compiling the context itself, its clock and its lock.
//
// A reference to a context is a value of a definite type like any other:
// its descriptor (`*context.Context`) is complete here, and the context's own
// descriptor is built once in the library, so every file that names either
// shares the same one. Include "tev/consensus/context/context.h" to make or
// read a context.
#pragma once

#include "tev/reflect/type.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::context {

struct Context;
class Keystore;

}  // namespace tev::context

namespace tev::reflect::detail {

// The context's descriptor, defined in context.cc.
template <>
struct TypeStore<context::Context> {
  static const Type value;
};

// Its display name, known without the record.
template <>
inline constexpr auto kName<context::Context> = Literal("context.Context");

}  // namespace tev::reflect::detail
#pragma GCC visibility pop
