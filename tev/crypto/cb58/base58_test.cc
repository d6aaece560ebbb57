/*
 * Checks the base58 encoder and decoder against fixed vectors and against each other, and the
 * quadratic conversions against the long ones. The public functions choose a method by length, so
 * the vector, round-trip and error tests stay on the quadratic side and the last test crosses to
 * the long one. The comparison test calls the internal functions directly and runs both methods at
 * the same length. Random data comes from generators with fixed seeds, so a failure repeats on the
 * next run.
 */
#include "tev/crypto/cb58/base58.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tev::cb58 {
namespace {

// Takes two digits per byte. The loop needs a full pair, so an odd last digit is ignored: "616"
// gives the single byte 0x61.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(Base58Test, BitcoinVectorsRoundTrip) {
  struct Case {
    std::string_view hex;
    std::string_view text;
  };
  // In the first row 0x61 is 97 = 1 * 58 + 39, and digits 1 and 39 are '2' and 'g'. Ten zero bytes
  // give ten "1"s, with no number left to convert. The last text is the alphabet itself, so each
  // digit value from 0 to 57 occurs once, and its leading '1' stands for the 00 byte.
  const Case cases[] = {
      {"61", "2g"},
      {"626262", "a3gV"},
      {"636363", "aPEr"},
      {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
      {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
      {"516b6fcd0f", "ABnLTmg"},
      {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
      {"572e4794", "3EFU7m"},
      {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
      {"10c8511e", "Rt5zm"},
      {"00000000000000000000", "1111111111"},
      {"000111d38e5fc9071ffcd20b4a763cc9ae4f252bb4e48fd66a835e252ada93ff480d6dd43dc62a641155a5",
       kBase58Alphabet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::uint8_t> bytes = FromHex(c.hex);
    EXPECT_EQ(Base58Encode(bytes), c.text);
    // Decodes the text from the table, not the encoder's result, so that a mistake made alike in
    // both directions cannot cancel out.
    const auto decoded = Base58Decode(c.text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, bytes);
  }
  // Kept out of the table because it has no way back: the decoder refuses an empty text.
  EXPECT_EQ(Base58Encode({}), "");
}

TEST(Base58Test, RoundTripsEveryLengthWithLeadingZeros) {
  std::mt19937 rng(7);
  // The encoder takes three bytes per pass and the decoder five digits, so growing lengths vary
  // the size of the last, partial group.
  for (std::size_t len = 0; len < 80; ++len) {
    for (std::size_t zeros : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      std::vector<std::uint8_t> bytes(zeros, 0);
      for (std::size_t i = 0; i < len; ++i) bytes.push_back(static_cast<std::uint8_t>(rng()));
      // No bytes encode to an empty text, which decodes to `ErrZeroLengthString` and not to an
      // empty vector.
      if (bytes.empty()) continue;
      const std::string text = Base58Encode(bytes);
      const auto decoded = Base58Decode(text);
      ASSERT_TRUE(decoded.has_value()) << text;
      ASSERT_EQ(*decoded, bytes) << text;
    }
  }
}

TEST(Base58Test, DecodeErrors) {
  struct Case {
    std::string_view text;
    const errors::Sentinel* is;
    std::string_view message;
  };
  // '0', 'O', 'I' and 'l' are the letters and digits that the alphabet leaves out. The NUL text
  // gives its length explicitly, since a view built from the bare literal would be empty and fail
  // with another error. In the last row the literal is split because "\xff0" would be read as one
  // longer hex escape.
  const Case cases[] = {
      {"", &ErrZeroLengthString, "zero length string"},
      {"0", &ErrInvalidBase58Digit, "Invalid base58 digit ('0')"},
      {"2gO", &ErrInvalidBase58Digit, "Invalid base58 digit ('O')"},
      {"I", &ErrInvalidBase58Digit, "Invalid base58 digit ('I')"},
      {"l", &ErrInvalidBase58Digit, "Invalid base58 digit ('l')"},
      {"a b", &ErrInvalidBase58Digit, "Invalid base58 digit (' ')"},
      {"'", &ErrInvalidBase58Digit, R"(Invalid base58 digit ('\''))"},
      {"\\", &ErrInvalidBase58Digit, R"(Invalid base58 digit ('\\'))"},
      {"2\n", &ErrInvalidBase58Digit, R"(Invalid base58 digit ('\n'))"},
      {std::string_view("\0", 1), &ErrInvalidBase58Digit, R"(Invalid base58 digit ('\x00'))"},
      {"\x7f", &ErrInvalidBase58Digit, R"(Invalid base58 digit ('\x7f'))"},
      {"\xc3\xa9", &ErrHighBitSet, "High-bit set on invalid digit"},
      // The first offending character decides.
      {"a0\xff", &ErrInvalidBase58Digit, "Invalid base58 digit ('0')"},
      {"a\xff"
       "0",
       &ErrHighBitSet, "High-bit set on invalid digit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto decoded = Base58Decode(c.text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().Text(), c.message);
    EXPECT_TRUE(errors::Is(decoded.error(), *c.is));
  }
  // Each report of a bad digit is an error of its own, of one recognisable class.
  const auto a = Base58Decode("0");
  const auto b = Base58Decode("0");
  ASSERT_FALSE(a.has_value());
  ASSERT_FALSE(b.has_value());
  EXPECT_FALSE(errors::Is(a.error(), b.error()));
  EXPECT_FALSE(errors::Is(a.error(), ErrHighBitSet));
}

TEST(Base58Test, LongMethodsMatchQuadraticMethods) {
  std::mt19937 rng(11);
  // 767 and 769 lie on either side of `kLongBytes` (768), and 1025 is one past `kLongDigits`
  // (1024). Lengths 1 and 2 make the long methods work on a number that fits in a single limb.
  for (std::size_t len : {1u, 2u, 767u, 769u, 1025u, 2048u, 3001u, 9999u}) {
    SCOPED_TRACE(len);
    std::vector<std::uint8_t> digits(len);
    for (auto& d : digits) d = static_cast<std::uint8_t>(rng() % 58);
    // A nonzero first digit keeps the number at its full length; 57, the largest digit, also
    // brings it near the most that the limb buffer must hold.
    digits[0] = 57;
    EXPECT_EQ(internal::DigitsToBytesLong(digits), internal::DigitsToBytesQuadratic(digits));
    std::vector<std::uint8_t> bytes(len);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    bytes[0] = 0xff;
    EXPECT_EQ(internal::BytesToDigitsLong(bytes), internal::BytesToDigitsQuadratic(bytes));
    // Zeros inside the number, including a run of half its length.
    std::fill(digits.begin() + 1, digits.begin() + static_cast<std::ptrdiff_t>(len / 2 + 1), 0);
    // Index 0 stays nonzero. At length 2048 this clears indices 1 to 1024; at length 1 the range
    // is empty.
    std::fill(bytes.begin() + 1, bytes.begin() + static_cast<std::ptrdiff_t>(len / 2 + 1), 0);
    EXPECT_EQ(internal::DigitsToBytesLong(digits), internal::DigitsToBytesQuadratic(digits));
    EXPECT_EQ(internal::BytesToDigitsLong(bytes), internal::BytesToDigitsQuadratic(bytes));
  }
  // The number zero has no digits. The long methods skip all 3000 zeros and return before they
  // call the big-number library.
  EXPECT_TRUE(internal::DigitsToBytesLong(std::vector<std::uint8_t>(3000, 0)).empty());
  EXPECT_TRUE(internal::BytesToDigitsLong(std::vector<std::uint8_t>(3000, 0)).empty());
}

TEST(Base58Test, LongTextsDecode) {
  // Leading "1"s are zero bytes one for one.
  const std::string ones(3'000'000, '1');
  // Once the zeros are split off nothing remains to convert, so the time grows only linearly with
  // these three million characters.
  const auto zeros = Base58Decode(ones);
  ASSERT_TRUE(zeros.has_value());
  EXPECT_EQ(zeros->size(), ones.size());
  EXPECT_TRUE(std::all_of(zeros->begin(), zeros->end(), [](std::uint8_t b) { return b == 0; }));

  // Long inputs (both directions above the quadratic methods' range) round
  // trip, leading zeros included.
  std::mt19937 rng(3);
  std::vector<std::uint8_t> bytes(100'000);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  // This byte is split off before the conversion and comes back as the leading '1' checked below.
  bytes[0] = 0;
  const std::string text = Base58Encode(bytes);
  // A byte takes about 1.366 base58 digits, so about 136,600 characters are expected, far above
  // the 1024 digits at which decoding changes method.
  ASSERT_GT(text.size(), 130'000u);
  EXPECT_EQ(text.front(), '1');
  const auto decoded = Base58Decode(text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, bytes);
}

}  // namespace
}  // namespace tev::cb58
