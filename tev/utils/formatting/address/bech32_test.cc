#include "tev/utils/formatting/address/bech32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tev::address {
namespace {

// Test-side reading of a Bech32 text: the human-readable part (lowercased)
// and the payload bytes of its data part, read independently of the encoder.
struct Parsed {
  std::string hrp;
  std::vector<std::uint8_t> payload;
};

Parsed Parse(std::string_view text) {
  static constexpr std::string_view kChars = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t sep = lower.rfind('1');
  Parsed p{lower.substr(0, sep), {}};
  const std::string data = lower.substr(sep + 1, lower.size() - sep - 1 - 6);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : data) {
    acc = (acc << 5) | static_cast<std::uint32_t>(kChars.find(c));
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      p.payload.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  return p;
}

TEST(Bech32Test, PublishedValidChecksums) {
  // The valid checksum strings of BIP 173. Each data part here regroups into
  // whole bytes with zero padding, so the encoder must reproduce the text.
  const std::string vectors[] = {
      "A12UEL5L",
      "a12uel5l",
      "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
      "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
      "11" + std::string(82, 'q') + "c8247j",
      "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w",
      "?1ezyfcl",
  };
  for (const std::string& v : vectors) {
    const Parsed p = Parse(v);
    const Result<std::string> got = FormatBech32(p.hrp, p.payload);
    ASSERT_TRUE(got.has_value());
    std::string want;
    for (char c : v) want += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(*got, want);
  }
}

TEST(Bech32Test, LowercasesTheHumanReadablePart) {
  const std::vector<std::uint8_t> payload(20, 0);
  const auto upper = FormatBech32("TEV", payload);
  const auto lower = FormatBech32("tev", payload);
  ASSERT_TRUE(upper.has_value());
  ASSERT_TRUE(lower.has_value());
  EXPECT_EQ(*upper, *lower);
  EXPECT_TRUE(upper->starts_with("tev1"));
  // A 20-byte address: the part, the separator, 32 data and 6 checksum characters.
  EXPECT_EQ(upper->size(), 3u + 1 + 32 + 6);
  EXPECT_EQ(upper->substr(4, 32), std::string(32, 'q'));
}

TEST(Bech32Test, ConvertBits) {
  struct Case {
    std::vector<std::uint8_t> data;
    unsigned from, to;
    bool pad;
    std::vector<std::uint8_t> want;
    bool fails;
  };
  const Case cases[] = {
      {{0xff}, 8, 5, true, {31, 28}, false},
      {{0xff, 0xff, 0xff, 0xff, 0xff}, 8, 5, false, {31, 31, 31, 31, 31, 31, 31, 31}, false},
      {{31, 28}, 5, 8, false, {0xff}, false},
      // Leftover bits that are not zero cannot be dropped.
      {{31, 29}, 5, 8, false, {}, true},
      // A whole leftover group cannot be dropped either.
      {{31, 28, 0}, 5, 8, false, {}, true},
      // A group wider than the source width.
      {{32}, 5, 8, true, {}, true},
      {{}, 8, 5, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.data));
    const auto got = ConvertBits(c.data, c.from, c.to, c.pad);
    if (c.fails) {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(errors::Is(got.error(), ErrInvalidBitGroups));
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace tev::address
