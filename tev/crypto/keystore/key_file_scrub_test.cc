// Deriving a key and failing to open a file leave no copy of the derived
// key in the dead stack or the vector registers (which a later variadic
// call such as snprintf("%f") stores on the stack).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "tev/crypto/keystore/key_file.h"
#include "tev/utils/dead_stack_probe.h"

namespace tev::keystore {
namespace {

using testing::DeadStack;

constexpr std::array<std::uint8_t, kSaltLen> kSalt = {1, 2,  3,  4,  5,  6,  7,  8,
                                                      9, 10, 11, 12, 13, 14, 15, 16};

[[gnu::noinline]] void FormatAFloat() {
  std::array<char, 4096> text;
  std::snprintf(text.data(), 32, "%f", 2.5);
  asm volatile("" : : "r"(text.data()) : "memory");
}

// The key `passphrase` derives, copied out of locked memory.
std::array<std::uint8_t, 32> Derived(std::string_view passphrase) {
  std::array<std::uint8_t, 32> out{};
  auto key = DeriveKey(passphrase, kSalt, kMinParams);
  EXPECT_TRUE(key.has_value());
  if (key) std::copy_n(key->bytes().begin(), out.size(), out.begin());
  return out;
}

[[gnu::noinline]] bool DeriveAndDrop(std::string_view passphrase) {
  return DeriveKey(passphrase, kSalt, kMinParams).has_value();
}

[[gnu::noinline]] bool UnlockWith(const KeyFile& file, std::string_view passphrase) {
  return file.Unlock(passphrase).has_value();
}

// Expects no half of `secret` in the dead stack below this frame's caller.
void ExpectClean(const testing::StackBounds& bounds, std::span<const std::uint8_t> secret) {
  for (const auto part : {secret.first(16), secret.last(16)}) {
    const DeadStack found = testing::DeadStackHolds(bounds, part);
    if (found == DeadStack::kUnavailable) GTEST_SKIP() << "no [stack] mapping to scan";
    EXPECT_EQ(found, DeadStack::kClean) << "half of the derived key";
  }
}

TEST(KeyFileScrubTest, DerivingLeavesNoKeyBehind) {
  const auto secret = Derived("correct staple");
  const auto bounds = testing::MainStackBounds();
  EXPECT_TRUE(DeriveAndDrop("correct staple"));
  FormatAFloat();
  ExpectClean(bounds, secret);
}

TEST(KeyFileScrubTest, AFailedUnlockLeavesNoKeyBehind) {
  std::array<std::uint8_t, 32> bytes{};
  bytes[31] = 9;
  const auto key = secp256k1::ToPrivateKey(bytes).value();
  const std::array<std::uint8_t, kNonceLen> nonce{};
  auto file = KeyFile::Parse(SealWith(key, "right", kMinParams, kSalt, nonce).value()).value();
  const auto wrong = Derived("wrong");
  const auto bounds = testing::MainStackBounds();
  EXPECT_FALSE(UnlockWith(file, "wrong"));
  FormatAFloat();
  ExpectClean(bounds, wrong);
}

}  // namespace
}  // namespace tev::keystore
