/*
 * Tests the index check through verify::Verify, which adds the null case, then the cost and the
 * JSON text. Rows are built in place and no state is shared between tests.
 */
#include "tev/vms/secp256k1fx/input.h"

#include <gtest/gtest.h>

#include "tev/vms/components/verify/verify.h"

namespace tev::secp256k1fx {
namespace {

static_assert(!verify::State<Input>);

TEST(InputTest, VerifyIndicesStrictlyAscending) {
  struct Row {
    std::vector<std::uint32_t> indices;
    bool valid;
  };
  // The rows with 4294967295 would come out the other way round if indices were compared as signed
  // 32-bit values, where it reads as -1.
  const Row rows[] = {
      {{}, true},      {{0}, true},     {{1, 2}, true},     {{1, 4294967295u}, true},
      {{2, 1}, false}, {{2, 2}, false}, {{0, 1, 1}, false}, {{4294967295u, 0}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.indices));
    const Input in{.SigIndices = row.indices};
    const Error got = verify::Verify(&in);
    if (row.valid) {
      EXPECT_FALSE(got) << got.Text();
    } else {
      EXPECT_TRUE(errors::Is(got, ErrInputIndicesNotSortedUnique)) << got.Text();
    }
  }
  // The cast gives the template a pointer type to deduce; a bare nullptr names no record type.
  EXPECT_TRUE(errors::Is(verify::Verify(static_cast<const Input*>(nullptr)), ErrNilInput));
}

TEST(InputTest, CostPerIndex) {
  // The indices are counted, not examined.
  const Input none, two{.SigIndices = {5, 5}}, three{.SigIndices = {1, 2, 3}};
  EXPECT_EQ(none.Cost().value(), 0u);
  EXPECT_EQ(two.Cost().value(), 2000u);
  EXPECT_EQ(three.Cost().value(), 3000u);
}

TEST(InputTest, MarshalJSON) {
  const Input none, two{.SigIndices = {3, 4294967295u}};
  EXPECT_EQ(none.MarshalJSON().value(), R"({"signatureIndices":[]})");
  EXPECT_EQ(two.MarshalJSON().value(), R"({"signatureIndices":[3,4294967295]})");
}

}  // namespace
}  // namespace tev::secp256k1fx
