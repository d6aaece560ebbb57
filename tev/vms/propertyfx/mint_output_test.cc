/*
 * Checks the two property outputs, which wrap the same secp256k1fx owners, at compile time and at
 * run time. Equal owners go into both kinds, and their codec bytes and JSON must match each other
 * and fixed expected values. Since the contents are then alike, the reflected names and type
 * descriptors must still tell the kinds apart. A typed suite runs the same verification steps on
 * each kind.
 */
#include "tev/vms/propertyfx/mint_output.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tev/reflect/json.h"
#include "tev/reflect/type.h"
#include "tev/vms/components/verify/verify.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/propertyfx/test_util.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/mint_output.h"

namespace tev::propertyfx {
namespace {

using testing::AddrByte;
using testing::PayloadBytes;

// Both property outputs hide the owners' `IsNotState` marker.
static_assert(verify::State<MintOutput> && verify::State<OwnedOutput>);
static_assert(!verify::State<secp256k1fx::OutputOwners>);

// Each byte of the lock time differs, so a wrong byte order would show in the expected bytes;
// 0x0102030405060708 is 72623859790382856 in the JSON.
secp256k1fx::OutputOwners Owners() {
  secp256k1fx::OutputOwners owners;
  owners.Locktime = 0x0102030405060708;
  owners.Threshold = 2;
  owners.Addrs = {AddrByte(1), AddrByte(2)};
  return owners;
}

TEST(PropertyOutputsTest, EqualOwnersGiveIdenticalBytesAndJSON) {
  const MintOutput mint{Owners()};
  const OwnedOutput owned{Owners()};

  std::vector<std::uint8_t> want = {
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // lock time
      0x00, 0x00, 0x00, 0x02,                          // threshold
      0x00, 0x00, 0x00, 0x02,                          // address count
  };
  // The addresses follow the count in list order, with no length before each one.
  for (std::uint8_t b : {1, 2}) {
    const ids::ShortID a = AddrByte(b);
    want.insert(want.end(), a.begin(), a.end());
  }
  EXPECT_EQ(PayloadBytes(&mint), want);
  EXPECT_EQ(PayloadBytes(&owned), want);

  const Result<std::string> mint_json = reflect::MarshalJSON(mint);
  const Result<std::string> owned_json = reflect::MarshalJSON(owned);
  ASSERT_TRUE(mint_json.has_value()) << mint_json.error().Text();
  ASSERT_TRUE(owned_json.has_value()) << owned_json.error().Text();
  EXPECT_EQ(*mint_json,
            R"({"addresses":["6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt",)"
            R"("BaMPFdqMUQ46BV8iRcwbVfsam55kMqcp"],"locktime":72623859790382856,"threshold":2})");
  EXPECT_EQ(*owned_json, *mint_json);
}

TEST(PropertyOutputsTest, KindsAreDistinctFromEachOtherAndFromSecp256k1) {
  EXPECT_EQ(reflect::TypeOf<MintOutput>().name, "propertyfx.MintOutput");
  EXPECT_EQ(reflect::TypeOf<OwnedOutput>().name, "propertyfx.OwnedOutput");
  // Descriptors are compared by address, so the two types called MintOutput must have separate
  // descriptor objects, one per namespace.
  EXPECT_NE(&reflect::TypeOf<MintOutput*>(), &reflect::TypeOf<secp256k1fx::MintOutput*>());
  EXPECT_NE(&reflect::TypeOf<MintOutput*>(), &reflect::TypeOf<OwnedOutput*>());
}

template <class T>
class PropertyOutputVerifyTest : public ::testing::Test {};
using OutputKinds = ::testing::Types<MintOutput, OwnedOutput>;
TYPED_TEST_SUITE(PropertyOutputVerifyTest, OutputKinds);

TYPED_TEST(PropertyOutputVerifyTest, ReportsTheOwnersCheck) {
  // The cast gives the null pointer its static type, which selects the check for this kind.
  EXPECT_TRUE(errors::Is(verify::Verify(static_cast<const TypeParam*>(nullptr)),
                         secp256k1fx::ErrNilOutput));

  TypeParam out;
  EXPECT_FALSE(verify::Verify(&out)) << "zero-valued owners are valid";
  // A threshold of 1 is within the two addresses, so their descending order 2, 1 is the fault to
  // be reported.
  out.Threshold = 1;
  out.Addrs = {AddrByte(2), AddrByte(1)};
  EXPECT_TRUE(errors::Is(verify::Verify(&out), secp256k1fx::ErrAddrsNotSortedUnique));
  out.Addrs = {AddrByte(1)};
  EXPECT_FALSE(verify::Verify(&out));
}

}  // namespace
}  // namespace tev::propertyfx
