/*
 * Checks the text forms of node identifiers, their conversion to and from `ShortID`, and how
 * parsing treats bad input. A table lists each input with the expected error and the expected
 * state of the target afterwards. Each row runs through both the JSON and the text entry point,
 * starting from the same preset value.
 */
#include "tev/ids/node_id.h"

#include <gtest/gtest.h>

#include "tev/crypto/cb58/base58.h"
#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"

namespace tev::ids {
namespace {

// One non-zero byte at the front makes the value differ from the zero one, and its text is the
// literal used throughout the tests.
NodeID SampleNodeID() {
  NodeID id;
  id[0] = 1;
  return id;
}

TEST(NodeIDTest, TextFormsAndConversions) {
  EXPECT_EQ(SampleNodeID().String(), "NodeID-6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt");
  EXPECT_EQ(SampleNodeID().MarshalText(), "NodeID-6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt");
  EXPECT_EQ(SampleNodeID().MarshalJSON(), "\"NodeID-6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt\"");
  EXPECT_EQ(ShortIDFromNodeID(SampleNodeID()).String(), "6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt");
  // The round trip must give back the same bytes, since the two types differ in type and text
  // only.
  EXPECT_EQ(NodeIDFromShortID(ShortIDFromNodeID(SampleNodeID())), SampleNodeID());

  auto parsed = NodeIDFromString("NodeID-6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, SampleNodeID());
  // The bare CB58 text is valid for a `ShortID`, so the missing prefix alone causes this failure.
  auto unprefixed = NodeIDFromString("6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt");
  ASSERT_FALSE(unprefixed.has_value());
  EXPECT_EQ(unprefixed.error().Text(),
            "ID: 6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt is missing the prefix: NodeID-");
}

TEST(NodeIDTest, UnmarshalJSONAndText) {
  // Valid CB58 with a good checksum, but 32 bytes instead of 20. It is short enough to be decoded,
  // which is why the expected message names 32 bytes and not a count of characters.
  const std::string long_payload = *cb58::Encode(std::vector<std::uint8_t>(32, 7));
  // What the target must hold after the call: its preset bytes, all zeros, or the sample.
  enum class After { kUnchanged, kZero, kSample };
  struct Case {
    std::string name;
    std::string input;
    std::vector<Error> is;  // empty: success
    std::string text;
    After after;
  };
  const Case cases[] = {
      {"null", "null", {}, "", After::kUnchanged},
      {"valid", "\"NodeID-6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt\"", {}, "", After::kSample},
      {"prefix only",
       "\"NodeID-\"",
       {errShortNodeID},
       "insufficient NodeID length: expected to be > 9",
       After::kUnchanged},
      // The length is checked before the quotes.
      {"short unquoted",
       "abc",
       {errShortNodeID},
       "insufficient NodeID length: expected to be > 9",
       After::kUnchanged},
      {"empty",
       "",
       {errShortNodeID},
       "insufficient NodeID length: expected to be > 9",
       After::kUnchanged},
      {"unquoted",
       "NodeID-6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt",
       {errMissingQuotes},
       "first and last characters should be quotes",
       After::kUnchanged},
      {"no prefix",
       "\"6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt\"",
       {},
       "ID: 6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt is missing the prefix: NodeID-",
       After::kZero},
      {"ten bytes no prefix",
       "\"abcdefgh\"",
       {},
       "ID: abcdefgh is missing the prefix: NodeID-",
       After::kZero},
      {"prefix and one digit",
       "\"NodeID-1\"",
       {cb58::ErrMissingChecksum},
       "input string is smaller than the checksum size",
       After::kZero},
      {"bad digit",
       "\"NodeID-0OIl\"",
       {cb58::ErrBase58Decoding, cb58::ErrInvalidBase58Digit},
       "base58 decoding error: Invalid base58 digit ('0')",
       After::kZero},
      {"bad checksum",
       "\"NodeID-6HgC8KRBEhXYbF4riJyJFLSHt37UNuRu\"",
       {cb58::ErrBadChecksum},
       "invalid input checksum",
       After::kZero},
      {"wrong length",
       "\"NodeID-" + long_payload + "\"",
       {hashing::ErrInvalidHashLen},
       "invalid hash length: expected 20 bytes but got 32",
       After::kZero},
  };
  NodeID previous;
  // The fill differs from both zero and the sample, so the three outcomes cannot be mistaken for
  // one another.
  previous.fill(0x5a);
  for (bool text : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (text ? " (text)" : " (json)"));
      // A fresh copy for each row keeps one row's result from reaching the next.
      NodeID target = previous;
      const Error err = text ? target.UnmarshalText(c.input) : target.UnmarshalJSON(c.input);
      // The empty `text` marks success here. `is` cannot serve for that, because the
      // missing-prefix rows fail with an empty `is`: their error is matched by its text alone.
      if (c.text.empty()) {
        EXPECT_FALSE(err) << err;
      } else {
        EXPECT_EQ(err.Text(), c.text);
        // Each listed error must be found in the one result; the bad digit row expects both the
        // general decoding error and the specific digit error.
        for (const Error& e : c.is) EXPECT_TRUE(errors::Is(err, e));
      }
      // The state is checked after failures too, since some errors keep the target and others zero
      // it.
      switch (c.after) {
        case After::kUnchanged:
          EXPECT_EQ(target, previous);
          break;
        case After::kZero:
          EXPECT_EQ(target, NodeID{});
          break;
        case After::kSample:
          EXPECT_EQ(target, SampleNodeID());
          break;
      }
    }
  }
}

}  // namespace
}  // namespace tev::ids
