/*
 * Pins the order of the checks in `Verify`, the view of an output as its owners, and the exact
 * JSON text.
 */
#include "tev/vms/secp256k1fx/transfer_output.h"

#include <gtest/gtest.h>

#include "tev/vms/components/verify/verify.h"

namespace tev::secp256k1fx {
namespace {

ids::ShortID AddressByte(std::uint8_t b) {
  ids::ShortID id{};
  id[0] = b;
  return id;
}

static_assert(verify::State<TransferOutput>);
// Plain owners must not count as a state, so the marker belongs on the output and not on its base.
static_assert(!verify::State<OutputOwners>);

TEST(TransferOutputTest, VerifyAmountBeforeOwners) {
  // These owners are bad too: threshold 0 with addresses is refused in the next case. Getting
  // `ErrNoValueOutput` here shows that the amount is checked first.
  const TransferOutput zero{
      {.Locktime = 0, .Threshold = 0, .Addrs = {AddressByte(2), AddressByte(1)}}, 0};
  EXPECT_TRUE(errors::Is(verify::Verify(&zero), ErrNoValueOutput));
  const TransferOutput bad_owners{{.Locktime = 0, .Threshold = 0, .Addrs = {AddressByte(1)}}, 1};
  EXPECT_TRUE(errors::Is(verify::Verify(&bad_owners), ErrOutputUnoptimized));
  const TransferOutput valid{{.Locktime = 0, .Threshold = 1, .Addrs = {AddressByte(1)}}, 1};
  EXPECT_FALSE(verify::Verify(&valid));
  EXPECT_TRUE(
      errors::Is(verify::Verify(static_cast<const TransferOutput*>(nullptr)), ErrNilOutput));
}

TEST(TransferOutputTest, OwnersOperations) {
  const TransferOutput out{{.Locktime = 3, .Threshold = 1, .Addrs = {AddressByte(5)}}, 9};
  EXPECT_EQ(out.Amount(), 9u);
  const OutputOwners same{.Locktime = 3, .Threshold = 1, .Addrs = {AddressByte(5)}};
  EXPECT_TRUE(out.Equals(&same));
  const std::optional<const OutputOwners*> owners = out.Owners().As<OutputOwners>();
  ASSERT_TRUE(owners.has_value());
  // Comparing pointers, not values, shows that `Owners` gives a view into `out` and makes no copy.
  EXPECT_EQ(*owners, static_cast<const OutputOwners*>(&out));
}

TEST(TransferOutputTest, MarshalJSONAddsAmount) {
  const TransferOutput out{{.Locktime = 2, .Threshold = 1, .Addrs = {AddressByte(0)}}, 7};
  // Whole-text comparison, so the sorted key order is part of what is tested.
  EXPECT_EQ(
      out.MarshalJSON().value(),
      R"({"addresses":["111111111111111111116DBWJs"],"amount":7,"locktime":2,"threshold":1})");
}

}  // namespace
}  // namespace tev::secp256k1fx
