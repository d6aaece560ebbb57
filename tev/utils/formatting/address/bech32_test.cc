#include "tev/utils/formatting/address/bech32.h"

#include <gtest/gtest.h>

#include <random>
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
      // A whole leftover group cannot be dropped either, nor exactly one
      // group's 5 zero bits: at most 4 padding bits are allowed.
      {{31, 28, 0}, 5, 8, false, {}, true},
      {{0}, 5, 8, false, {}, true},
      {{31, 31, 31, 31, 31, 31, 31, 31, 0}, 5, 8, false, {}, true},
      {{31, 31, 31, 31, 31, 31, 31, 31}, 5, 8, false, {0xff, 0xff, 0xff, 0xff, 0xff}, false},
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

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The valid checksum strings of BIP 173 decode, and re-encode to themselves
// (lowercased) from what was decoded.
TEST(Bech32DecodeTest, PublishedValidChecksums) {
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
    SCOPED_TRACE(v);
    const Result<Bech32Data> got = DecodeBech32(v);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->hrp, Lower(v.substr(0, v.rfind('1'))));
    EXPECT_EQ(EncodeBech32(got->hrp, got->data), Lower(v));
  }
  // The data part of "abcdef1..." is the whole alphabet in order.
  const Result<Bech32Data> abc = DecodeBech32("abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw");
  ASSERT_TRUE(abc.has_value());
  ASSERT_EQ(abc->data.size(), 32u);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(abc->data[i], i);
}

// The invalid checksum strings of BIP 173, each with the refusal the BIP
// names for it.
TEST(Bech32DecodeTest, PublishedInvalidChecksums) {
  struct Case {
    std::string text;
    const errors::Sentinel* want;
  };
  const Case cases[] = {
      {"\x20"
       "1nwldj5",
       &ErrBech32InvalidChar},  // HRP character out of range
      {"\x7f"
       "1axkwrx",
       &ErrBech32InvalidChar},
      {"\x80"
       "1eym55h",
       &ErrBech32InvalidChar},
      {"an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pv"
       "x",
       &ErrBech32TooLong},                       // overall max length exceeded
      {"pzry9x0s0muk", &ErrBech32NoSeparator},   // no separator character
      {"1pzry9x0s0muk", &ErrBech32EmptyHRP},     // empty HRP
      {"x1b4n0q5v", &ErrBech32InvalidDataChar},  // invalid data character
      {"li1dgmt3", &ErrBech32ShortChecksum},     // too short checksum
      {"de1lg7wt\xff", &ErrBech32InvalidChar},   // invalid character in checksum
      {"A1G7SGD8", &ErrBech32BadChecksum},       // checksum over the upper-case HRP
      {"10a06t8", &ErrBech32EmptyHRP},           // empty HRP
      {"1qzzfhee", &ErrBech32EmptyHRP},          // empty HRP
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Lower(c.text));
    const Result<Bech32Data> got = DecodeBech32(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(errors::Is(got.error(), *c.want)) << got.error();
  }
}

// The segregated-witness layer of BIP 173's address vectors, written here
// only to run them: witness version, program length and the network part.
inline constinit const errors::Sentinel errTestWrongHRP{"not a bc or tb address"};
inline constinit const errors::Sentinel errTestNoVersion{"empty data section"};
inline constinit const errors::Sentinel errTestVersion{"witness version above 16"};
inline constinit const errors::Sentinel errTestProgramLength{"invalid program length"};

// The output script of a witness address: version opcode, length, program.
Result<std::vector<std::uint8_t>> SegwitScript(std::string_view addr) {
  Result<Bech32Data> d = DecodeBech32(addr);
  if (!d) return std::unexpected(d.error());
  if (d->hrp != "bc" && d->hrp != "tb") return std::unexpected(Error(errTestWrongHRP));
  if (d->data.empty()) return std::unexpected(Error(errTestNoVersion));
  const std::uint8_t version = d->data[0];
  if (version > 16) return std::unexpected(Error(errTestVersion));
  Result<std::vector<std::uint8_t>> program =
      GroupsToBytes(std::span<const std::uint8_t>(d->data).subspan(1));
  if (!program) return program;
  if (program->size() < 2 || program->size() > 40 ||
      (version == 0 && program->size() != 20 && program->size() != 32)) {
    return std::unexpected(Error(errTestProgramLength));
  }
  std::vector<std::uint8_t> script{static_cast<std::uint8_t>(version == 0 ? 0 : 0x50 + version),
                                   static_cast<std::uint8_t>(program->size())};
  script.insert(script.end(), program->begin(), program->end());
  return script;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(Bech32DecodeTest, PublishedValidSegwitAddresses) {
  struct Case {
    std::string_view addr;
    std::string_view script;
  };
  const Case cases[] = {
      {"BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4",
       "0014751e76e8199196d454941c45d1b3a323f1433bd6"},
      {"tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7",
       "00201863143c14c5166804bd19203356da136c985678cd4d27a1b8c6329604903262"},
      {"bc1pw508d6qejxtdg4y5r3zarvary0c5xw7kw508d6qejxtdg4y5r3zarvary0c5xw7k7grplx",
       "5128751e76e8199196d454941c45d1b3a323f1433bd6751e76e8199196d454941c45d1b3a323f1433bd6"},
      {"BC1SW50QA3JX3S", "6002751e"},
      {"bc1zw508d6qejxtdg4y5r3zarvaryvg6kdaj", "5210751e76e8199196d454941c45d1b3a323"},
      {"tb1qqqqqp399et2xygdj5xreqhjjvcmzhxw4aywxecjdzew6hylgvsesrxh6hy",
       "0020000000c4a5cad46221b2a187905e5266362b99d5e91c6ce24d165dab93e86433"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addr);
    const auto script = SegwitScript(c.addr);
    ASSERT_TRUE(script.has_value()) << script.error();
    EXPECT_EQ(Hex(*script), c.script);
  }
}

TEST(Bech32DecodeTest, PublishedInvalidSegwitAddresses) {
  struct Case {
    std::string_view addr;
    const errors::Sentinel* want;
  };
  const Case cases[] = {
      {"tc1qw508d6qejxtdg4y5r3zarvary0c5xw7kg3g4ty", &errTestWrongHRP},
      {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t5", &ErrBech32BadChecksum},
      {"BC13W508D6QEJXTDG4Y5R3ZARVARY0C5XW7KN40WF2", &errTestVersion},
      {"bc1rw5uspcuh", &errTestProgramLength},
      {"bc10w508d6qejxtdg4y5r3zarvary0c5xw7kw508d6qejxtdg4y5r3zarvary0c5xw7kw5rljs90",
       &errTestProgramLength},
      {"BC1QR508D6QEJXTDG4Y5R3ZARVARYV98GJ9P", &errTestProgramLength},
      {"tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nCe4xj0gdcccefvpysxf3q0sL5k7", &ErrBech32MixedCase},
      {"bc1zw508d6qejxtdg4y5r3zarvaryvqyzf3du", &ErrBech32ExcessPadding},
      {"tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3pjxtptv", &ErrBech32NonZeroPadding},
      {"bc1gmk9yu", &errTestNoVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addr);
    const auto script = SegwitScript(c.addr);
    ASSERT_FALSE(script.has_value());
    EXPECT_TRUE(errors::Is(script.error(), *c.want)) << script.error();
  }
}

// Refusals the published vectors do not reach, and the wrapping detail.
TEST(Bech32DecodeTest, Refusals) {
  const std::string valid = "a12uel5l";
  struct Case {
    std::string text;
    std::size_t max_length;
    const errors::Sentinel* want;
  };
  const std::string long_hrp(84, 'a');
  const Case cases[] = {
      // A part of 84 characters is refused even when the length is not.
      {long_hrp + "1qqqqqq", kBech32NoLengthLimit, &ErrBech32HRPTooLong},
      {valid, 7, &ErrBech32TooLong},
      {"", kBech32MaxLength, &ErrBech32NoSeparator},
      {"a1", kBech32MaxLength, &ErrBech32ShortChecksum},
      {"a 12uel5l", kBech32MaxLength, &ErrBech32InvalidChar},
      {"a12uel5L", kBech32MaxLength, &ErrBech32MixedCase},
      {"a12uelbl", kBech32MaxLength, &ErrBech32InvalidDataChar},
      {"a12uel5q", kBech32MaxLength, &ErrBech32BadChecksum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Bech32Data> got = DecodeBech32(c.text, c.max_length);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(errors::Is(got.error(), *c.want)) << got.error();
    EXPECT_TRUE(got.error().Text().starts_with(c.want->Text())) << got.error();
  }
  EXPECT_TRUE(DecodeBech32(valid, 8).has_value());
}

// An error text quotes a bounded excerpt, never the whole input.
TEST(Bech32DecodeTest, ErrorTextsStayShort) {
  const std::string text = std::string(1000, 'q') + std::string(1, '\x01');
  const auto got = DecodeBech32(text, kBech32NoLengthLimit);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(errors::Is(got.error(), ErrBech32InvalidChar));
  EXPECT_LT(got.error().Text().size(), 200u) << got.error();
}

TEST(Bech32DecodeTest, GroupsToBytes) {
  struct Case {
    std::vector<std::uint8_t> groups;
    std::vector<std::uint8_t> want;
    const errors::Sentinel* error;
  };
  const Case cases[] = {
      {{}, {}, nullptr},
      {{31, 28}, {0xff}, nullptr},                          // 2 zero padding bits
      {{31, 31, 31, 31, 30}, {0xff, 0xff, 0xff}, nullptr},  // 1 zero padding bit
      {{31, 30}, {}, &ErrBech32NonZeroPadding},
      {{31, 31, 31, 31, 31}, {}, &ErrBech32NonZeroPadding},
      {{0}, {}, &ErrBech32ExcessPadding},        // 5 bits, no whole byte
      {{0, 0, 0}, {}, &ErrBech32ExcessPadding},  // 15 bits: one byte and 7 left
      {{32, 0}, {}, &ErrInvalidBitGroups},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.groups));
    const auto got = GroupsToBytes(c.groups);
    if (c.error != nullptr) {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(errors::Is(got.error(), *c.error)) << got.error();
    } else {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.want);
    }
  }
}

// Generated parts and payloads: whatever `FormatBech32` writes reads back.
TEST(Bech32DecodeTest, RoundTripsGeneratedValues) {
  std::mt19937 rng(173);
  for (int n = 0; n < 500; ++n) {
    const std::size_t hrp_length = 1 + rng() % kBech32MaxHRPLength;
    std::string hrp;
    for (std::size_t i = 0; i < hrp_length; ++i) hrp += static_cast<char>(33 + rng() % 94);
    std::vector<std::uint8_t> payload(rng() % 80);
    for (std::uint8_t& b : payload) b = static_cast<std::uint8_t>(rng());
    SCOPED_TRACE(hrp);
    const Result<std::string> text = FormatBech32(hrp, payload);
    ASSERT_TRUE(text.has_value());
    const Result<Bech32Data> back = ParseBech32(*text, kBech32NoLengthLimit);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->hrp, Lower(hrp));
    EXPECT_EQ(back->data, payload);
    // The whole text in upper case is the same value.
    std::string upper = *text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Result<Bech32Data> from_upper = ParseBech32(upper, kBech32NoLengthLimit);
    ASSERT_TRUE(from_upper.has_value()) << from_upper.error();
    EXPECT_EQ(*from_upper, *back);
    // Within the limit exactly when the text is at most 90 characters.
    EXPECT_EQ(ParseBech32(*text).has_value(), text->size() <= kBech32MaxLength);
  }
}

}  // namespace
}  // namespace tev::address
