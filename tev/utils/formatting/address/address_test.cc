/*
 * Exercises the address text functions with fixed, generated and deliberately broken input. Valid
 * texts are built through `Format` or `FormatBech32` and then read back, while the refusal tables
 * name the sentinel errors that must be found in the result. Payloads of other lengths go through
 * `Bech32Of`, since `Format` takes only a 20-byte `ShortID`.
 */
#include "tev/utils/formatting/address/address.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/utils/formatting/address/bech32.h"

namespace tev::address {
namespace {

ids::ShortID Generated(std::mt19937& rng) {
  ids::ShortID id;
  for (std::uint8_t& b : id) b = static_cast<std::uint8_t>(rng());
  return id;
}

std::string Bech32Of(std::string_view hrp, std::vector<std::uint8_t> payload) {
  return FormatBech32(hrp, payload).value();
}

TEST(AddressTest, FormatsTheChainQualifiedText) {
  ids::ShortID addr;
  const Result<std::string> text = Format("X", "TEV", addr);
  ASSERT_TRUE(text.has_value()) << text.error();
  // The lowercased part, "1", 32 zero groups and the checksum.
  EXPECT_EQ(*text, "X-" + Bech32Of("tev", std::vector<std::uint8_t>(20, 0)));
  // "X-tev1" is 6 characters, and 20 bytes are 160 bits, or 32 groups of 5; each zero group is
  // written 'q'.
  EXPECT_EQ(text->substr(0, 6 + 32), "X-tev1" + std::string(32, 'q'));
}

// Generated addresses and aliases read back to what was written, in either
// case of the Bech32 part; the bare CB58 form reads back too.
TEST(AddressTest, RoundTripsGeneratedValues) {
  // The fixed seed gives the same 200 addresses on each run, so a failure can be repeated.
  std::mt19937 rng(20);
  const std::string aliases[] = {"X", "P", "C",
                                 "2oYMBNV4eNHyqk2fjjV5nVQLDbtmNJzq5s3qs3Lo6ftnC6FByM", "x.chain_1"};
  for (int n = 0; n < 200; ++n) {
    const ids::ShortID addr = Generated(rng);
    const std::string& alias = aliases[n % std::size(aliases)];
    const Result<std::string> text = Format(alias, "tev", addr);
    ASSERT_TRUE(text.has_value()) << text.error();
    const ChainAddress want{alias, "tev", addr};
    const Result<ChainAddress> back = Parse(*text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, want);

    std::string upper = *text;
    // Starts after the alias and its dash: aliases are compared exactly, so only the Bech32 part
    // may change case.
    for (std::size_t i = alias.size() + 1; i < upper.size(); ++i) {
      upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    }
    const Result<ChainAddress> from_upper = ParseFormatted(upper);
    ASSERT_TRUE(from_upper.has_value()) << from_upper.error();
    EXPECT_EQ(*from_upper, want);

    const Result<ChainAddress> cb58 = ParseFormatted(addr.String());
    ASSERT_TRUE(cb58.has_value()) << cb58.error();
    EXPECT_EQ(*cb58, (ChainAddress{"", "", addr}));
  }
}

TEST(AddressTest, ParseRefusals) {
  const std::string good = Bech32Of("tev", std::vector<std::uint8_t>(20, 7));
  std::string bad_checksum = good;
  // Picks a letter that differs from the last one. Both candidates are Bech32 characters, so the
  // text fails on its checksum and not on its alphabet.
  bad_checksum.back() = bad_checksum.back() == 'q' ? 'p' : 'q';
  struct Case {
    std::string text;
    // Each sentinel listed must be found: a Bech32 refusal carries both the address error and its
    // own cause.
    std::vector<const errors::Sentinel*> want;
  };
  // Sixty bytes make 96 groups, so with "tev1" and 6 checksum characters the text is 106 long. In
  // "X-y-" the Bech32 part becomes "y-tev1...": its characters are allowed, but the checksum was
  // made for "tev".
  const Case cases[] = {
      {good, {&ErrNoChainAlias}},
      {"", {&ErrNoChainAlias}},
      {"-" + good, {&ErrEmptyChainAlias}},
      {"X-", {&ErrAddressBech32, &ErrBech32NoSeparator}},
      {"X-" + bad_checksum, {&ErrAddressBech32, &ErrBech32BadChecksum}},
      {"X-" + Bech32Of("tev", std::vector<std::uint8_t>(19, 7)), {&ErrAddressLength}},
      {"X-" + Bech32Of("tev", std::vector<std::uint8_t>(21, 7)), {&ErrAddressLength}},
      {"X-" + Bech32Of("tev", {}), {&ErrAddressLength}},
      // Bech32 texts longer than 90 characters are refused before their length.
      {"X-" + Bech32Of("tev", std::vector<std::uint8_t>(60, 7)),
       {&ErrAddressBech32, &ErrBech32TooLong}},
      // The alias ends at the first "-": what follows is not Bech32.
      {"X-y-" + good, {&ErrAddressBech32, &ErrBech32BadChecksum}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<ChainAddress> got = Parse(c.text);
    ASSERT_FALSE(got.has_value());
    for (const errors::Sentinel* want : c.want) {
      EXPECT_TRUE(errors::Is(got.error(), *want)) << got.error();
    }
    EXPECT_LT(got.error().Text().size(), 200u);
  }
}

TEST(AddressTest, FormatRefusesAliasesThatCannotReadBack) {
  const ids::ShortID addr;
  const auto empty = Format("", "tev", addr);
  ASSERT_FALSE(empty.has_value());
  EXPECT_TRUE(errors::Is(empty.error(), ErrEmptyChainAlias));
  // "a-b-tev1..." would read back with the alias "a".
  const auto dashed = Format("a-b", "tev", addr);
  ASSERT_FALSE(dashed.has_value());
  EXPECT_TRUE(errors::Is(dashed.error(), ErrChainAliasSeparator));
}

// The bare CB58 form fails with the CB58 errors, unchanged.
TEST(AddressTest, ParseFormattedRefusesBadCB58) {
  // Nineteen bytes are encoded with a correct checksum, so the length check is what refuses them.
  const std::vector<std::uint8_t> nineteen(19, 1);
  const std::string short_text = cb58::Encode(nineteen).value();
  std::string bad_checksum = ids::ShortID().String();
  bad_checksum.back() = bad_checksum.back() == 'a' ? 'b' : 'a';
  struct Case {
    std::string text;
    const errors::Sentinel* want;
  };
  // "0OIl" is made of the four alphanumerics that Base58 leaves out.
  const Case cases[] = {
      {"", &cb58::ErrBase58Decoding},
      {"0OIl", &cb58::ErrBase58Decoding},
      {bad_checksum, &cb58::ErrBadChecksum},
      {short_text, &hashing::ErrInvalidHashLen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<ChainAddress> got = ParseFormatted(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(errors::Is(got.error(), *c.want)) << got.error();
  }
}

}  // namespace
}  // namespace tev::address
