/*
 * Pins the credential's two behaviours: verification looks at presence alone, and the JSON form is
 * compared as exact text, empty list included.
 */
#include "tev/vms/secp256k1fx/credential.h"

#include <gtest/gtest.h>

#include <string>

#include "tev/vms/components/verify/verify.h"

namespace tev::secp256k1fx {
namespace {

// Checked while compiling, so a credential that gained the state marker would stop the build.
static_assert(!verify::State<Credential>);

TEST(CredentialTest, VerifyChecksOnlyPresence) {
  const Credential none;
  EXPECT_FALSE(verify::Verify(&none));
  EXPECT_TRUE(
      errors::Is(verify::Verify(static_cast<const Credential*>(nullptr)), ErrNilCredential));
}

TEST(CredentialTest, MarshalJSON) {
  EXPECT_EQ(Credential{}.MarshalJSON().value(), R"({"signatures":[]})");

  // The second signature holds the bytes 00 to 40: lowercase digits, no count.
  Credential cred;
  // New elements are zeroed by resize, so the first signature is 65 zero bytes, shown as 130
  // zeros.
  cred.Sigs.resize(2);
  // The last index is 64, hence the final digits 40.
  for (std::size_t i = 0; i < 65; ++i) cred.Sigs[1][i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(cred.MarshalJSON().value(),
            R"({"signatures":["0x)" + std::string(130, '0') +
                R"(","0x000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f)"
                R"(202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f40"]})");
}

}  // namespace
}  // namespace tev::secp256k1fx
