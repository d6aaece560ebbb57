// Host code that must not compile: each numbered case is one misuse of the
// extensions' API, and cmake/CheckCompileFails.cmake compiles this file once
// per case and requires the compiler to refuse it with the message given on
// the case's `expect-error` line. Compiled with no case selected, the file
// must build, so a refusal can only come from the misuse itself.
#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/vms/propertyfx/fx.h"
#include "tev/vms/secp256k1fx/extension.h"
#include "tev/vms/secp256k1fx/fx.h"

namespace {

tev::Result<int> Parse() { return 1; }

[[maybe_unused]] void Host(tev::propertyfx::Fx& property, tev::secp256k1fx::VM* vm) {
  // Through the interface every extension offers: fine.
  tev::secp256k1fx::Extension& handle = property;
  if (tev::Error err = handle.Initialize(vm)) return;
  if (auto parsed = Parse(); !parsed) return;

#if TEV_CASE == 1
  // expect-error(1): (invalid initialization of reference|cannot bind to a value of unrelated type)
  tev::secp256k1fx::Fx& as_secp = property;
  static_cast<void>(as_secp);
#elif TEV_CASE == 2
  // expect-error(2): no member named 'VerifySpend'
  static_cast<void>(property.VerifySpend(nullptr, nullptr, nullptr, nullptr));
#elif TEV_CASE == 3
  // expect-error(3): ignoring return(ed)? value
  property.Initialize(vm);
#elif TEV_CASE == 4
  // expect-error(4): ignoring return(ed)? value
  Parse();
#elif TEV_CASE == 5
  // expect-error(5): (cannot convert|cannot initialize a variable)
  tev::secp256k1fx::Fx* as_secp = &property;
  static_cast<void>(as_secp);
#endif
}

}  // namespace
