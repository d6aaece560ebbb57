// Parsing a key's text leaves no copy of the secret in the dead stack or in
// the vector registers (which a later variadic call such as snprintf("%f")
// stores on the stack), whether the text is accepted or refused.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "tev/crypto/secp256k1/private_key.h"
#include "tev/utils/dead_stack_probe.h"

namespace tev::secp256k1 {
namespace {

using tev::testing::DeadStack;

// The demo key's text; its checksum's last character changed, the decoded
// bytes still begin with the secret.
constexpr std::string_view kText = "PrivateKey-2nT6Gpsyn4h8LdRMRt1wEG1Mk27B9N3VWbSNnMDph2cU6uTxgt";
constexpr std::string_view kBadSum =
    "PrivateKey-2nT6Gpsyn4h8LdRMRt1wEG1Mk27B9N3VWbSNnMDph2cU6uTxgu";

// The variadic call that stores the vector argument registers, a few KiB
// below the caller (the probe's own frame overwrites the top of the dead
// stack).
[[gnu::noinline]] void FormatAFloat() {
  std::array<char, 4096> text;
  std::snprintf(text.data(), 32, "%f", 2.5);
  asm volatile("" : : "r"(text.data()) : "memory");
}

// Parses `text` into a key that is dropped (and wiped) at once.
[[gnu::noinline]] bool Parse(std::string_view text) {
  PrivateKey key;
  return !key.UnmarshalText(text);
}

TEST(PrivateKeyScrubTest, ParsingLeavesNoSecretBehind) {
  // The demo key's secret.
  constexpr std::array<std::uint8_t, 32> kSecret = {0xea, 0xe5, 0x41, 0x18, 0xa8, 0xfc, 0x4d, 0xc6,
                                                    0x19, 0x9c, 0x09, 0xf4, 0xae, 0x3c, 0x2c, 0x77,
                                                    0x2f, 0xaf, 0x3a, 0x18, 0x52, 0x88, 0x5f, 0xa3,
                                                    0xd8, 0xbb, 0x28, 0x0f, 0x4f, 0x57, 0xec, 0x7b};
  const std::span<const std::uint8_t> bytes(kSecret);
  PrivateKey check;
  ASSERT_FALSE(check.UnmarshalText(kText));
  ASSERT_TRUE(std::ranges::equal(check.Bytes(), kSecret));
  for (const std::string_view text : {kText, kBadSum, std::string_view("\"")}) {
    SCOPED_TRACE(text);
    const auto bounds = tev::testing::MainStackBounds();
    const std::string quoted = text == "\"" ? "\"" + std::string(kText) + "\"" : std::string(text);
    EXPECT_EQ(Parse(quoted), text != kBadSum);
    FormatAFloat();
    // Any half of the secret: a vector register holds 16 bytes.
    for (const auto part : {bytes, bytes.first(16), bytes.last(16)}) {
      const DeadStack found = tev::testing::DeadStackHolds(bounds, part);
      if (found == DeadStack::kUnavailable) GTEST_SKIP() << "no [stack] mapping to scan";
      EXPECT_EQ(found, DeadStack::kClean) << part.size() << " bytes of the secret";
    }
  }
}

}  // namespace
}  // namespace tev::secp256k1
