// A record with a std::vector<bool> field must not compile: its booleans are
// bits, which no descriptor can address. cmake/CheckCompileFails.cmake
// compiles this file once without a case (the same record with arrays of
// booleans, which must build) and once per `expect-error` case.
#include <array>
#include <string_view>
#include <vector>

#include "tev/reflect/field.h"
#include "tev/reflect/type.h"

namespace {

struct Flags {
#if TEV_CASE == 1
  // expect-error(1): std::vector<bool> packs its elements into bits
  std::vector<bool> F;
#else
  std::vector<std::array<bool, 1> > F;
#endif
  static constexpr std::string_view kTypeName = "demo.Flags";
  static constexpr auto Describe() {
    return tev::reflect::Fields(tev::reflect::FieldOf<&Flags::F>("F", R"(serialize:"true")"));
  }
};

}  // namespace

[[maybe_unused]] const tev::reflect::Type& kFlagsType = tev::reflect::TypeOf<Flags>();
