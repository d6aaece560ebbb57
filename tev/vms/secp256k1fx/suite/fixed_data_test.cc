/*
 * Ties the fixed signatures to their addresses by recovering each key from the digest of the test
 * bytes, and pins the address order that two-signer cases depend on.
 */
#include "tev/vms/secp256k1fx/suite/fixed_data.h"

#include <gtest/gtest.h>

#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/recover.h"

namespace tev::secp256k1fx::suite {
namespace {

TEST(FixedDataTest, SignaturesRecoverToTheirAddresses) {
  const hashing::Hash256 hash = hashing::ComputeHash256Array(txBytes);
  struct Row {
    const char* name;
    const SignatureBytes& sig;
    const ids::ShortID& address;
    std::uint8_t recovery_id;
  };
  for (const Row& row : {Row{"key 1", sigBytes, addr, 0}, Row{"key 2", sig2Bytes, addr2, 1}}) {
    SCOPED_TRACE(row.name);
    // The recovery id is the last of the 65 signature bytes, so key 1 must end in 0 and key 2 in
    // 1.
    EXPECT_EQ(row.sig[64], row.recovery_id);
    const auto pk = secp256k1::RecoverPublicKeyFromHash(hash, row.sig);
    ASSERT_TRUE(pk.has_value()) << pk.error().Text();
    EXPECT_EQ((*pk)->Address(), row.address);
    EXPECT_NE(row.address, ids::ShortEmpty);
  }
}

TEST(FixedDataTest, FirstAddressSortsBeforeSecond) { EXPECT_LT(addr.Compare(addr2), 0); }

}  // namespace
}  // namespace tev::secp256k1fx::suite
