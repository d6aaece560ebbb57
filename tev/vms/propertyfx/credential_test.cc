/*
 * Checks that a property credential takes its verification and both its written forms from the
 * credential it embeds. The bytes are compared with those of a plain secp256k1 credential holding
 * the same signatures, so the embedding must add nothing of its own.
 */
#include "tev/vms/propertyfx/credential.h"

#include <algorithm>
#include <array>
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

static_assert(verify::Verifiable<Credential> && !verify::State<Credential>);

TEST(CredentialTest, AbsentFailsAndAnyPresentCredentialVerifies) {
  EXPECT_TRUE(errors::Is(verify::Verify(static_cast<const Credential*>(nullptr)),
                         secp256k1fx::ErrNilCredential));
  Credential cred;
  EXPECT_FALSE(verify::Verify(&cred));
  // The three new signatures are all zero bytes and still pass, because this check looks at
  // neither their number nor their content.
  cred.Sigs.resize(3);
  EXPECT_FALSE(verify::Verify(&cred));
}

TEST(CredentialTest, FormsAreThoseOfTheEmbeddedCredential) {
  std::array<std::uint8_t, 65> sig{};
  sig[0] = 0xab;
  sig[64] = 0x01;
  Credential cred;
  cred.Sigs = {sig};
  const secp256k1fx::Credential plain{cred.Sigs};

  // The count 1, then the signature.
  std::vector<std::uint8_t> want(4 + sig.size());
  // The count fills four big-endian bytes, so the value 1 lands in the last of them, at index 3.
  want[3] = 1;
  std::copy(sig.begin(), sig.end(), want.begin() + 4);
  EXPECT_EQ(PayloadBytes(&cred), want);
  EXPECT_EQ(PayloadBytes(&plain), want);

  const Result<std::string> json = reflect::MarshalJSON(cred);
  ASSERT_TRUE(json.has_value()) << json.error().Text();
  // 65 bytes make 130 hex digits; taking off two for the leading ab and two for the closing 01
  // leaves 126 zeros.
  EXPECT_EQ(*json, R"({"signatures":["0xab)" + std::string(126, '0') + R"(01"]})");

  EXPECT_EQ(reflect::TypeOf<Credential>().name, "propertyfx.Credential");
}

}  // namespace
}  // namespace tev::propertyfx
