/*
 * Defines the single `Context` descriptor and checks its forward-declared name at compile time.
 */
#include "tev/consensus/context/context.h"

namespace tev::reflect::detail {

static_assert(kName<context::Context>.view() == context::Context::kTypeName);

constinit const Type TypeStore<context::Context>::value = MakeType<context::Context>();

}  // namespace tev::reflect::detail
