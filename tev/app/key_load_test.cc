// Keys from key files into locked memory: a sealed file opens with its
// passphrase only, a plain one without; the key is the one stored.
#include "tev/app/key_load.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tev/crypto/keystore/process.h"
#include "tev/utils/dead_stack_probe.h"

namespace tev::app {
namespace {

TEST(UnlockKeyTest, SealedAndPlainFiles) {
  std::array<std::uint8_t, 32> bytes{};
  bytes[31] = 9;
  const secp256k1::PrivateKey key = secp256k1::ToPrivateKey(bytes).value();
  auto sealed = keystore::Seal(key, "right horse", keystore::kMinParams);
  ASSERT_TRUE(sealed.has_value()) << sealed.error().Text();
  auto file = keystore::KeyFile::Parse(*sealed);
  ASSERT_TRUE(file.has_value()) << file.error().Text();

  auto wrong = UnlockKey(*file, "wrong horse");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_TRUE(errors::Is(wrong.error(), keystore::ErrWrongPassphrase)) << wrong.error().Text();

  auto opened = UnlockKey(*file, "right horse");
  ASSERT_TRUE(opened.has_value()) << opened.error().Text();
  EXPECT_EQ((*opened)->Address(), key.Address());

  auto plain_file = keystore::KeyFile::Parse(key.String() + "\n");
  ASSERT_TRUE(plain_file.has_value()) << plain_file.error().Text();
  auto plain = UnlockKey(*plain_file, "ignored");
  ASSERT_TRUE(plain.has_value()) << plain.error().Text();
  EXPECT_TRUE(std::ranges::equal((*plain)->Bytes(), key.Bytes()));
}

[[gnu::noinline]] bool UnlockAndDrop(const keystore::KeyFile& file, std::string_view passphrase) {
  return UnlockKey(file, passphrase).has_value();
}

// Opening a key and moving it into locked memory leave no half of it in the
// dead stack below the caller or in a vector register, whether the file is
// sealed or plain.
TEST(UnlockKeyTest, LeavesNoKeyBehind) {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x31 + 5 * i);
  const secp256k1::PrivateKey key = secp256k1::ToPrivateKey(bytes).value();
  auto sealed = keystore::Seal(key, "right horse", keystore::kMinParams);
  ASSERT_TRUE(sealed.has_value()) << sealed.error().Text();
  const std::vector<keystore::KeyFile> files = {keystore::KeyFile::Parse(*sealed).value(),
                                                keystore::KeyFile::Parse(key.String()).value()};
  const std::array<std::span<const std::uint8_t>, 2> halves = {std::span(bytes).first(16),
                                                               std::span(bytes).last(16)};
  for (const keystore::KeyFile& file : files) {
    SCOPED_TRACE(file.Encrypted() ? "sealed" : "plain");
    // What making the files left below this frame is no finding.
    keystore::ScrubAfterSecret();
    const auto bounds = testing::MainStackBounds();
    const bool opened = UnlockAndDrop(file, "right horse");
    testing::SpillVectorRegisters();
    const std::array<testing::DeadStack, 2> found = {testing::DeadStackHolds(bounds, halves[0]),
                                                     testing::DeadStackHolds(bounds, halves[1])};
    EXPECT_TRUE(opened);
    if (found[0] == testing::DeadStack::kUnavailable) GTEST_SKIP() << "no [stack] mapping to scan";
    EXPECT_TRUE(found[0] == testing::DeadStack::kClean) << "the first half of the key is left";
    EXPECT_TRUE(found[1] == testing::DeadStack::kClean) << "the second half of the key is left";
  }
}

}  // namespace
}  // namespace tev::app
