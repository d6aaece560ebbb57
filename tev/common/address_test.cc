/*
 * Checks the text and JSON forms of Address against fixed vectors and generated values. Expected
 * values come from FromHex, which decodes bare digits without going through ParseAddress, so the
 * parser is compared with a separate route to the same bytes. The first tests cover formatting,
 * ordering and hashing; the later ones cover parsing, its refusals and their precedence, round
 * trips, and JSON reads that must leave the target alone. Error and the result of HexDecodeTo
 * convert to true on failure, so EXPECT_FALSE and ASSERT_FALSE on them mean success.
 */
#include "tev/common/address.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <gtest/gtest.h>

#include <random>

#include "tev/common/hexutil/errors.h"
#include "tev/utils/formatting/hex.h"
#include "tev/utils/json/strict.h"

namespace tev::common {
namespace {

// Takes digits without "0x", so callers strip the prefix first. It uses EXPECT rather than ASSERT
// because ASSERT needs a function returning void; a failed decode is therefore recorded and the
// test carries on with whatever is in the address.
Address FromHex(std::string_view hex) {
  Address a{};
  EXPECT_FALSE(formatting::HexDecodeTo(hex, a)) << hex;
  return a;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    // Only A to F change, so a whole text can be passed with its prefix: "0x5aAe" becomes
    // "0x5aae".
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
  // With no letters among the digits, the checksum has nothing to change.
  EXPECT_EQ(zero.Hex(), "0x0000000000000000000000000000000000000000");
  Address one{};
  // Index 19 is the last byte, so the two values differ only there and the lexicographic
  // comparison is decided at its final step.
  one[19] = 1;
  EXPECT_NE(zero, one);
  EXPECT_LT(zero, one);
  // The repeated element collapses only if equal addresses also hash equally, leaving two entries
  // from three.
  const std::unordered_set<Address> set{zero, one, one};
  EXPECT_EQ(set.size(), 2u);
}

// EIP-55's published addresses parse as written, and so do their all-lower
// and all-upper spellings; a checksummed text with one letter's case flipped
// is refused.
TEST(AddressParseTest, PublishedEIP55Addresses) {
  const char* const vectors[] = {
      // All caps.
      "0x52908400098527886E0F7030069857D2E4169EE7",
      "0x8617E340B3D01FA5F11F306F4090FD50E238070D",
      // All lower.
      "0xde709f2102306220921060314715629080e2fb77",
      "0x27b1fdb04752bbc536007a920d24acb045561c26",
      // Mixed.
      "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed",
      "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
      "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB",
      "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
  };
  for (const std::string text : vectors) {
    SCOPED_TRACE(text);
    const Result<Address> got = ParseAddress(text);
    // ASSERT stops here on a refusal, because the lines below dereference the result.
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->Hex(), text);
    EXPECT_EQ(*got, FromHex(std::string_view(text).substr(2)));

    std::string upper = "0x" + text.substr(2);
    // Starts after the prefix: ParseAddress accepts "0x" but not "0X".
    for (std::size_t i = 2; i < upper.size(); ++i) {
      upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    }
    ASSERT_TRUE(ParseAddress(Lower(text)).has_value());
    EXPECT_EQ(ParseAddress(Lower(text)).value(), *got);
    ASSERT_TRUE(ParseAddress(upper).has_value());
    EXPECT_EQ(ParseAddress(upper).value(), *got);

    // Flip the case of one letter of a mixed-case text: no longer the checksum.
    if (Lower(text) == text || upper == text) continue;
    // These vectors hold several letters of each case, so one flip still leaves a mixed text. It
    // therefore reaches the checksum comparison instead of being accepted as single-case digits.
    for (std::size_t i = 2; i < text.size(); ++i) {
      // The characters 0 to 9 and the leading zero of the prefix have no case to flip. The cast
      // matters because the character functions are undefined for negative values.
      if (!std::isalpha(static_cast<unsigned char>(text[i]))) continue;
      std::string flipped = text;
      flipped[i] = static_cast<char>(std::islower(static_cast<unsigned char>(text[i]))
                                         ? std::toupper(static_cast<unsigned char>(text[i]))
                                         : std::tolower(static_cast<unsigned char>(text[i])));
      const Result<Address> bad = ParseAddress(flipped);
      ASSERT_FALSE(bad.has_value()) << flipped;
      EXPECT_TRUE(errors::Is(bad.error(), ErrAddressChecksum)) << bad.error();
    }
  }
}

TEST(AddressParseTest, Refusals) {
  const std::string digits = "5aaeb6053f3e94c9b9a09f33669435e7ef1beaed";
  struct Case {
    std::string text;
    const errors::Sentinel* want;
  };
  // Grouped in the order ParseAddress checks. The syntax rows keep exactly 40 characters after the
  // prefix, 38 digits plus "0g" or a space plus 39 digits, since otherwise the length check would
  // answer first. The last row has valid digits and only its final letter in the wrong case.
  const Case cases[] = {
      {"", &hexutil::ErrMissingPrefix},
      {digits, &hexutil::ErrMissingPrefix},
      {"0X" + digits, &hexutil::ErrMissingPrefix},
      {"0x", &ErrAddressLength},
      {"0x" + digits.substr(1), &ErrAddressLength},
      {"0x" + digits + "0", &ErrAddressLength},
      {"0x" + digits + "00", &ErrAddressLength},
      {"0x" + digits.substr(2) + "0g", &hexutil::ErrSyntax},
      {"0x " + digits.substr(1), &hexutil::ErrSyntax},
      {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD", &ErrAddressChecksum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Address> got = ParseAddress(c.text);
    ASSERT_FALSE(got.has_value());
    // ParseAddress wraps the sentinel in a longer message, so the match is made with errors::Is
    // and not by comparing errors directly.
    EXPECT_TRUE(errors::Is(got.error(), *c.want)) << got.error();
  }

  // A wrong length is told in bytes: a character of three bytes, or a NUL,
  // are not digits.
  using namespace std::string_literals;
  // The second row has 38 digits and one three-byte character, giving 41 bytes though only 39
  // characters. The third needs the s suffix: a plain literal would end at the NUL and add
  // nothing, leaving a valid address.
  const std::pair<std::string, const char*> lengths[] = {
      {"0x" + digits.substr(1), "address must have 40 hex digits: got 39 bytes after 0x"},
      {"0x" + digits.substr(2) + "\u20ac",
       "address must have 40 hex digits: got 41 bytes after 0x"},
      {"0x" + digits + "\0"s, "address must have 40 hex digits: got 41 bytes after 0x"},
  };
  for (const auto& [text, want] : lengths) {
    const Result<Address> got = ParseAddress(text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Text(), want);
  }
}

// Generated addresses: every text form reads back to the same value.
TEST(AddressParseTest, RoundTripsGeneratedValues) {
  // A fixed seed gives the same 300 addresses on every run, so a failure can be repeated.
  std::mt19937 rng(55);
  for (int n = 0; n < 300; ++n) {
    Address a;
    for (std::uint8_t& b : a) b = static_cast<std::uint8_t>(rng());
    // The two forms take different paths through the parser: a mixed-case Hex() text must pass the
    // checksum comparison, while the lowercase text skips it.
    for (const std::string& text : {a.Hex(), a.MarshalText()}) {
      const Result<Address> back = ParseAddress(text);
      ASSERT_TRUE(back.has_value()) << text << ": " << back.error();
      EXPECT_EQ(*back, a);
    }
    Address from_text{};
    ASSERT_FALSE(from_text.UnmarshalText(a.MarshalText()));
    EXPECT_EQ(from_text, a);
    Address from_json{};
    ASSERT_FALSE(from_json.UnmarshalJSON(a.MarshalJSON()));
    EXPECT_EQ(from_json, a);
  }
}

TEST(AddressParseTest, JSONForm) {
  const Address a = FromHex("5aaeb6053f3e94c9b9a09f33669435e7ef1beaed");
  EXPECT_EQ(a.MarshalJSON(), "\"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed\"");
  // Starts from a nonzero value, so that null leaving the target alone can be told apart from null
  // clearing it.
  Address target = a;
  EXPECT_FALSE(target.UnmarshalJSON("null"));
  EXPECT_EQ(target, a);
  // Checksummed text is fine in JSON too.
  Address checked{};
  EXPECT_FALSE(checked.UnmarshalJSON("\"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed\""));
  EXPECT_EQ(checked, a);

  struct Case {
    std::string json;
    const errors::Sentinel* want;
  };
  // The first four rows are not one complete JSON value, the next two are valid JSON of another
  // type, and the last two are proper strings whose content ParseAddress refuses. An empty string
  // thus fails on the prefix, not as malformed JSON.
  const Case cases[] = {
      {"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", &json::ErrMalformedJSON},
      {"\"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed\" x", &json::ErrMalformedJSON},
      {"\"", &json::ErrMalformedJSON},
      {"", &json::ErrMalformedJSON},
      {"[\"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed\"]", &hexutil::ErrNonString},
      {"42", &hexutil::ErrNonString},
      {"\"\"", &hexutil::ErrMissingPrefix},
      {"\"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD\"", &ErrAddressChecksum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Reset for each case, so a target altered by one failed read cannot affect the check on the
    // next.
    target = a;
    const Error err = target.UnmarshalJSON(c.json);
    EXPECT_TRUE(errors::Is(err, *c.want)) << err;
    EXPECT_EQ(target, a);
  }
}

}  // namespace
}  // namespace tev::common
