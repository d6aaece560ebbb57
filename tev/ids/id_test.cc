/*
 * Tests the text forms, ordering, hashing and parsing of `ID`, and the parsing of `ShortID`. One
 * table of inputs in `CheckUnmarshal` runs against both types and both unmarshal methods, which
 * are passed in as callables. Each case checks the returned error and also what became of the
 * target, since failures differ in whether they keep or zero it.
 */
#include "tev/ids/id.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tev/crypto/cb58/base58.h"
#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/ids/short_id.h"

namespace tev::ids {
namespace {

// Bytes 1 to 32 all differ, so a swapped, dropped or repeated byte changes the result.
ID Sample() {
  ID id;
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i + 1);
  return id;
}

std::string Quoted(std::string_view s) { return '"' + std::string(s) + '"'; }

TEST(IDTest, TextFormsAndPredicates) {
  const ID id = Sample();
  auto back = cb58::Decode(id.String());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, id.Bytes());
  // Comparing a `Result` with a plain string holds only if it carries a value, so this also checks
  // for success.
  EXPECT_EQ(id.MarshalJSON(), Quoted(id.String()));
  EXPECT_EQ(id.MarshalText(), id.String());
  EXPECT_EQ(id.Hex(), "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
  EXPECT_TRUE(Empty.IsZero());
  EXPECT_FALSE(id.IsZero());
  ID high = Empty;
  // 0x80 is above 0x7f only as an unsigned byte; a signed comparison would give -128 against 127
  // and reverse the order.
  high[0] = 0x80;
  ID low = Empty;
  low[0] = 0x7f;
  EXPECT_EQ(high.Compare(low), 1);
  EXPECT_EQ(low.Compare(high), -1);
  EXPECT_EQ(id.Compare(Sample()), 0);
}

TEST(IDTest, PrefixHashesBigEndianPrefixesThenTheID) {
  const ID id = Sample();
  // With no prefixes, only the 32 bytes themselves are hashed.
  EXPECT_EQ(id.Prefix({}), hashing::ComputeHash256Array(id));

  // The expected hash input written out: 1 and 0x0102030405060708 as 8 big-endian bytes each, then
  // the identifier, 48 bytes in all. The second prefix has distinct bytes, so a wrong byte order
  // would show.
  std::vector<std::uint8_t> buf = {0,    0,    0,    0,    0,    0,    0,    1,
                                   0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  buf.insert(buf.end(), id.begin(), id.end());
  EXPECT_EQ(id.Prefix({1, 0x0102030405060708}), hashing::ComputeHash256Array(buf));
  // The order of the prefixes matters, not just the set of them.
  EXPECT_NE(id.Prefix({1, 2}), id.Prefix({2, 1}));

  const std::uint64_t prefixes[] = {1, 0x0102030405060708};
  EXPECT_EQ(id.Prefix(std::span<const std::uint64_t>(prefixes)),
            id.Prefix({1, 0x0102030405060708}));
}

// The reading rules shared by `ID` and `ShortID`, run against both types.
template <class T>
void CheckUnmarshal(T sample, std::size_t other_len,
                    const std::function<Error(T&, std::string_view)>& unmarshal) {
  const std::string valid = Quoted(sample.String());
  // Properly encoded with a good checksum, so that the length is the only thing wrong with it.
  const std::string other_payload = *cb58::Encode(std::vector<std::uint8_t>(other_len, 7));
  const std::string bad_checksum = [&] {
    std::string s = sample.String();
    // Swaps the last character for a different one that is still a base58 digit, so the text gets
    // past digit decoding and fails at the checksum.
    s.back() = s.back() == 'a' ? 'b' : 'a';
    return Quoted(s);
  }();

  // What the target must hold after the call: its earlier bytes, all zeros, or the sample.
  enum class After { kUnchanged, kZero, kSample };
  struct Case {
    std::string name;
    std::string input;
    std::vector<Error> is;  // empty: success
    std::string text;
    After after;
  };
  // The expected length comes from the type under test: for `ID` with a payload of 20 the text
  // reads "expected 32 bytes but got 20".
  const std::string len_text = "invalid hash length: expected " + std::to_string(sample.size()) +
                               " bytes but got " + std::to_string(other_len);
  // The cases cover each stage of reading. "0x" fails because base58 has no digit 0, and "1"
  // decodes to a single zero byte, too short to hold a checksum. The wrong length is the only case
  // that zeroes the target.
  const Case cases[] = {
      {"null", "null", {}, "", After::kUnchanged},
      {"valid", valid, {}, "", After::kSample},
      {"empty",
       "",
       {errMissingQuotes},
       "first and last characters should be quotes",
       After::kUnchanged},
      {"one quote",
       "\"",
       {errMissingQuotes},
       "first and last characters should be quotes",
       After::kUnchanged},
      {"unquoted",
       sample.String(),
       {errMissingQuotes},
       "first and last characters should be quotes",
       After::kUnchanged},
      {"open quote",
       "\"" + sample.String(),
       {errMissingQuotes},
       "first and last characters should be quotes",
       After::kUnchanged},
      {"upper-case null",
       "NULL",
       {errMissingQuotes},
       "first and last characters should be quotes",
       After::kUnchanged},
      {"nothing between quotes",
       "\"\"",
       {cb58::ErrBase58Decoding, cb58::ErrZeroLengthString},
       "couldn't decode ID to bytes: base58 decoding error: zero length string",
       After::kUnchanged},
      {"bad digit",
       "\"0x\"",
       {cb58::ErrBase58Decoding, cb58::ErrInvalidBase58Digit},
       "couldn't decode ID to bytes: base58 decoding error: Invalid base58 digit ('0')",
       After::kUnchanged},
      {"bad checksum",
       bad_checksum,
       {cb58::ErrBadChecksum},
       "couldn't decode ID to bytes: invalid input checksum",
       After::kUnchanged},
      {"no checksum",
       "\"1\"",
       {cb58::ErrMissingChecksum},
       "couldn't decode ID to bytes: input string is smaller than the checksum size",
       After::kUnchanged},
      {"wrong length", Quoted(other_payload), {hashing::ErrInvalidHashLen}, len_text, After::kZero},
  };
  T previous;
  // A fill that is neither zero nor the sample, so the three outcomes cannot be mistaken for one
  // another.
  previous.fill(0x5a);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so one case's result cannot leak into the next.
    T target = previous;
    const Error err = unmarshal(target, c.input);
    if (c.is.empty()) {
      EXPECT_FALSE(err) << err;
    } else {
      EXPECT_EQ(err.Text(), c.text);
      // Checks each wrapped error by identity, as the text alone would not prove that callers can
      // find it with `Is`.
      for (const Error& e : c.is) EXPECT_TRUE(errors::Is(err, e));
    }
    switch (c.after) {
      case After::kUnchanged:
        EXPECT_EQ(target, previous);
        break;
      case After::kZero:
        EXPECT_EQ(target, T{});
        break;
      case After::kSample:
        EXPECT_EQ(target, sample);
        break;
    }
  }
}

TEST(IDTest, UnmarshalJSON) {
  // 20 is the length of a `ShortID`, and the `ShortID` test below passes 32, so each type is
  // offered a payload that would fit the other.
  CheckUnmarshal<ID>(Sample(), 20, [](ID& id, std::string_view b) { return id.UnmarshalJSON(b); });
}

TEST(IDTest, UnmarshalTextIsUnmarshalJSON) {
  CheckUnmarshal<ID>(Sample(), 20, [](ID& id, std::string_view b) { return id.UnmarshalText(b); });
}

TEST(ShortIDTest, UnmarshalJSONAndText) {
  ShortID sample;
  // Marks the first and last bytes, so both ends of the 20 must survive the round trip.
  sample[0] = 1;
  sample[19] = 0xee;
  CheckUnmarshal<ShortID>(sample, 32,
                          [](ShortID& id, std::string_view b) { return id.UnmarshalJSON(b); });
  CheckUnmarshal<ShortID>(sample, 32,
                          [](ShortID& id, std::string_view b) { return id.UnmarshalText(b); });
}

TEST(IDTest, ToIDChecksLength) {
  auto ok = ToID(Sample().Bytes());
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, Sample());
  // One byte short, the nearest length that must be refused.
  auto short_input = ToID(std::vector<std::uint8_t>(31));
  ASSERT_FALSE(short_input.has_value());
  EXPECT_EQ(short_input.error().Text(), "invalid hash length: expected 32 bytes but got 31");
}

}  // namespace
}  // namespace tev::ids
