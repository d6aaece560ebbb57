// Texts far longer than any identifier's: refused before they are decoded,
// with the error a full decoding would give (same identity), and with error
// texts that quote a bounded excerpt only.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/ids/id.h"
#include "tev/ids/node_id.h"
#include "tev/ids/short_id.h"

namespace tev::ids {
namespace {

std::string Quoted(const std::string& s) { return '"' + s + '"'; }

template <class T>
T Preset() {
  T t;
  t.fill(0xa5);
  return t;
}

// A valid CB58 text of `n` bytes: a full decoding gives the length error.
std::string TextOfPayload(std::size_t n) {
  return cb58::Encode(std::vector<std::uint8_t>(n, 0x42)).value();
}

TEST(OverlongTextTest, IdentifiersGiveTheLengthErrorAndZeroTheTarget) {
  // 4 MB of base58 digits, and a valid text of a 100-byte payload (longer
  // than any identifier's text).
  for (const std::string& inner :
       {std::string(4'000'000, '1'), std::string(4'000'000, 'z'), TextOfPayload(100)}) {
    SCOPED_TRACE(inner.size());
    ID id = Preset<ID>();
    Error err = id.UnmarshalJSON(Quoted(inner));
    EXPECT_TRUE(errors::Is(err, hashing::ErrInvalidHashLen))
        << std::string(err.Text().substr(0, 200));
    EXPECT_LT(err.Text().size(), 200u);
    EXPECT_EQ(id, Empty);

    ShortID sid = Preset<ShortID>();
    err = sid.UnmarshalText(Quoted(inner));
    EXPECT_TRUE(errors::Is(err, hashing::ErrInvalidHashLen))
        << std::string(err.Text().substr(0, 200));
    EXPECT_EQ(sid, ShortEmpty);
    EXPECT_TRUE(errors::Is(ShortFromString(inner).error(), hashing::ErrInvalidHashLen));

    NodeID node = Preset<NodeID>();
    err = node.UnmarshalJSON(Quoted("NodeID-" + inner));
    EXPECT_TRUE(errors::Is(err, hashing::ErrInvalidHashLen))
        << std::string(err.Text().substr(0, 200));
    EXPECT_LT(err.Text().size(), 200u);
    EXPECT_EQ(node, EmptyNodeID);
  }
}

TEST(OverlongTextTest, BaseFiftyEightErrorsStayTheDecodersOwn) {
  // The first character outside the alphabet decides, as in the decoder.
  const std::string inner = std::string(4'000'000, 'z') + "0l";
  const Error want = cb58::Decode("z0l").error();

  ID id = Preset<ID>();
  Error err = id.UnmarshalJSON(Quoted(inner));
  EXPECT_TRUE(errors::Is(err, cb58::ErrBase58Decoding));
  EXPECT_EQ(err.Text(), "couldn't decode ID to bytes: " + std::string(want.Text()));
  EXPECT_EQ(id, Preset<ID>());

  ShortID sid = Preset<ShortID>();
  err = sid.UnmarshalJSON(Quoted(inner));
  EXPECT_EQ(err.Text(), "couldn't decode ID to bytes: " + std::string(want.Text()));
  EXPECT_EQ(sid, Preset<ShortID>());
  EXPECT_EQ(ShortFromString(inner).error().Text(), want.Text());

  NodeID node = Preset<NodeID>();
  err = node.UnmarshalJSON(Quoted("NodeID-" + inner));
  EXPECT_EQ(err.Text(), want.Text());
  EXPECT_EQ(node, EmptyNodeID);
}

TEST(OverlongTextTest, ShortTextsAreStillDecoded) {
  // The text of a 32-byte payload of 0xff bytes (as long as such texts get)
  // decodes; a 33-byte payload whose leading zeros keep its text as short is
  // decoded too, and gets the length error with the decoded length.
  const std::string longest = cb58::Encode(std::vector<std::uint8_t>(32, 0xff)).value();
  ASSERT_LE(longest.size(), cb58::MaxTextLen(32));
  ID id;
  EXPECT_FALSE(id.UnmarshalJSON(Quoted(longest)));
  std::vector<std::uint8_t> zeros_first(33, 0xff);
  zeros_first[0] = zeros_first[1] = zeros_first[2] = 0;
  const std::string text33 = cb58::Encode(zeros_first).value();
  ASSERT_LE(text33.size(), cb58::MaxTextLen(32));
  Error err = id.UnmarshalJSON(Quoted(text33));
  EXPECT_EQ(err.Text(), "invalid hash length: expected 32 bytes but got 33");
  // Up to 128 characters every text is decoded, so the error names the length.
  const std::string text80 = TextOfPayload(80);
  ASSERT_LE(text80.size(), 128u);
  err = id.UnmarshalJSON(Quoted(text80));
  EXPECT_EQ(err.Text(), "invalid hash length: expected 32 bytes but got 80");
}

TEST(OverlongTextTest, MissingPrefixQuotesABoundedExcerpt) {
  const std::string inner(8'000'000, 'x');
  NodeID node = Preset<NodeID>();
  const Error err = node.UnmarshalJSON(Quoted(inner));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "ID: " + std::string(64, 'x') + "... is missing the prefix: NodeID-");
  EXPECT_EQ(node, EmptyNodeID);
  // A short text is still quoted whole.
  EXPECT_EQ(NodeIDFromString("abc").error().Text(), "ID: abc is missing the prefix: NodeID-");
}

}  // namespace
}  // namespace tev::ids
