/*
 * Exercises a burn operation through the generic entry points: `verify::Verify` for the check, the
 * codec helper for bytes and `reflect` for JSON and the type name. The indices are the only data
 * in the record, so each case sets `SigIndices` alone.
 */
#include "tev/vms/propertyfx/burn_operation.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tev/reflect/json.h"
#include "tev/reflect/type.h"
#include "tev/vms/components/verify/verify.h"
#include "tev/vms/propertyfx/test_util.h"
#include "tev/vms/secp256k1fx/errors.h"

namespace tev::propertyfx {
namespace {

using testing::PayloadBytes;

static_assert(verify::Verifiable<BurnOperation> && !verify::State<BurnOperation>);

TEST(BurnOperationTest, VerifyIsTheEmbeddedInputsCheck) {
  EXPECT_TRUE(errors::Is(verify::Verify(static_cast<const BurnOperation*>(nullptr)),
                         secp256k1fx::ErrNilInput));

  struct Row {
    std::vector<std::uint32_t> indices;
    Error want;
  };
  // An empty `want` stands for success. No index, one index and a rising pair pass, while a
  // falling pair and a repeated index give the same error, since the order must be strict.
  const std::vector<Row> rows = {
      {{}, {}},
      {{0}, {}},
      {{0, 3}, {}},
      {{1, 0}, secp256k1fx::ErrInputIndicesNotSortedUnique},
      {{0, 0}, secp256k1fx::ErrInputIndicesNotSortedUnique},
  };
  for (const Row& row : rows) {
    BurnOperation op;
    op.SigIndices = row.indices;
    const Error err = verify::Verify(&op);
    EXPECT_TRUE(errors::Is(err, row.want)) << ::testing::PrintToString(row.indices) << ": " << err;
  }
}

TEST(BurnOperationTest, FormsAreThoseOfTheIndices) {
  BurnOperation op;
  op.SigIndices = {3, 7};
  // The count 2 comes first as four big-endian bytes, then the indices 3 and 7 in four bytes each,
  // twelve in all.
  EXPECT_EQ(PayloadBytes(&op), (std::vector<std::uint8_t>{0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 7}));

  const Result<std::string> json = reflect::MarshalJSON(op);
  ASSERT_TRUE(json.has_value()) << json.error().Text();
  EXPECT_EQ(*json, R"({"signatureIndices":[3,7]})");

  EXPECT_EQ(reflect::TypeOf<BurnOperation>().name, "propertyfx.BurnOperation");
}

}  // namespace
}  // namespace tev::propertyfx
