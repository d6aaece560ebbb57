// Keys from key files into locked memory: a sealed file opens with its
// passphrase only, a plain one without; the key is the one stored.
#include "tev/app/key_load.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tev::app
