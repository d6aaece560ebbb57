#include "tev/common/address.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include <gtest/gtest.h>

namespace tev::common {
namespace {

Address FromHex(std::string_view hex) {
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  };
  Address a;
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  }
  return a;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The checksummed examples published with EIP-55: all caps, all lower, mixed.
TEST(AddressTest, HexIsEIP55Checksummed) {
  const char* const vectors[] = {
      "0x52908400098527886E0F7030069857D2E4169EE7", "0xde709f2102306220921060314715629080e2fb77",
      "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
      "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
  };
  for (const std::string want : vectors) {
    SCOPED_TRACE(want);
    const Address a = FromHex(std::string_view(want).substr(2));
    EXPECT_EQ(a.Hex(), want);
    EXPECT_EQ(a.String(), want);
    EXPECT_EQ(a.MarshalText(), Lower(want));
  }
}

TEST(AddressTest, ZeroAddressAndHashing) {
  const Address zero{};
  EXPECT_EQ(zero.Hex(), "0x0000000000000000000000000000000000000000");
  Address one{};
  one[19] = 1;
  EXPECT_NE(zero, one);
  EXPECT_LT(zero, one);
  const std::unordered_set<Address> set{zero, one, one};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace tev::common
