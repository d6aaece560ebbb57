/*
 * Checks the text `formatAddress` returns for a short address under many context types. When the
 * context can name its chain, the result is the alias, a hyphen and a `tev1` Bech32 string; in the
 * other cases it is plain CB58. Both the static type of the context and the answer of its reader
 * decide, so there is one small struct per shape of the `BCLookup` and `ChainID` fields. The last
 * test goes through `OutputOwners::MarshalJSON` instead.
 */
#include "tev/vms/secp256k1fx/format_address.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tev/consensus/context/context.h"
#include "tev/vms/secp256k1fx/output_owners.h"

namespace tev::secp256k1fx {
namespace {

// A reader that knows one chain's primary alias.
class FakeReader : public ids::AliaserReader {
 public:
  FakeReader(ids::ID chain, Result<std::string> alias) : chain_(chain), alias_(std::move(alias)) {}
  Result<std::vector<std::string>> Aliases(const ids::ID&) const override { return {}; }
  Result<ids::ID> Lookup(std::string_view) const override { return ids::ID{}; }
  // Hands back the stored `Result` unchanged, so the same class can play a good alias, an empty
  // one or a failed lookup; an id other than `chain_` fails on its own.
  Result<std::string> PrimaryAlias(const ids::ID& id) const override {
    if (id != chain_) return std::unexpected(errors::New("unknown chain"));
    return alias_;
  }

 private:
  ids::ID chain_;
  Result<std::string> alias_;
};

// Something polymorphic that is not a reader.
struct NotAReader {
  virtual ~NotAReader() = default;
};

// Context kinds that offer (or seem to offer) an alias reader.
struct ReaderContext {
  const ids::AliaserReader* BCLookup = nullptr;
  ids::ID ChainID;
};
// Holds the reader through a smart pointer to the derived class, not a raw interface pointer.
struct SharedReaderContext {
  std::shared_ptr<FakeReader> BCLookup;
  ids::ID ChainID;
};
// The field name fits but the pointee is unrelated to `AliaserReader`, so even a non-null pointer
// must lead to CB58.
struct PolymorphicContext {
  const NotAReader* BCLookup = nullptr;
  ids::ID ChainID;
};
// The reader is usable, but a text chain id cannot be looked up as an `ids::ID`.
struct TextChainContext {
  const ids::AliaserReader* BCLookup = nullptr;
  std::string ChainID;
};
struct NoChainContext {
  const ids::AliaserReader* BCLookup = nullptr;
};

ids::ID Chain(std::uint8_t b) {
  ids::ID id{};
  id[0] = b;
  return id;
}

TEST(FormatAddressTest, AliasAndBech32WhenTheContextOffersAReader) {
  ids::ShortID addr{};
  addr[0] = 1;
  const FakeReader reader(Chain(7), std::string("X"));
  const ReaderContext ctx{&reader, Chain(7)};
  // The first byte 0x01 splits into the 5-bit groups 00000 and 00100, which Bech32 writes as `q`
  // and `y` after `tev1`.
  EXPECT_EQ(formatAddress(&ctx, addr), "X-tev1qyqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqymwg0x");
  EXPECT_EQ(formatAddress(&ctx, ids::ShortEmpty), "X-tev1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqa2f2h9");

  const SharedReaderContext shared{std::make_shared<FakeReader>(Chain(7), std::string("Chain")),
                                   Chain(7)};
  EXPECT_EQ(formatAddress(&shared, addr), "Chain-tev1qyqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqymwg0x");
}

TEST(FormatAddressTest, CB58InEveryOtherCase) {
  ids::ShortID addr{};
  addr[0] = 1;
  const std::string cb58 = "6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt";
  const FakeReader reader(Chain(7), std::string("X"));
  const FakeReader empty_alias(Chain(7), std::string());
  const FakeReader failing(Chain(7), std::unexpected(errors::New("lookup failed")));
  const NotAReader not_a_reader;

  const ReaderContext no_reader{nullptr, Chain(7)};
  const ReaderContext unknown_chain{&reader, Chain(8)};
  // This lookup succeeds with an empty alias; falling back to CB58 avoids an address that starts
  // with a bare hyphen.
  const ReaderContext empty{&empty_alias, Chain(7)};
  const ReaderContext failed{&failing, Chain(7)};
  const PolymorphicContext other{&not_a_reader, Chain(7)};
  const TextChainContext text_chain{&reader, "chain"};
  const NoChainContext no_chain{&reader};
  const context::Context plain{};

  // The cast gives the null a context type, so the type offers a reader while there is no object
  // to read it from.
  EXPECT_EQ(formatAddress(static_cast<const ReaderContext*>(nullptr), addr), cb58);
  EXPECT_EQ(formatAddress(&no_reader, addr), cb58);
  EXPECT_EQ(formatAddress(&unknown_chain, addr), cb58);
  EXPECT_EQ(formatAddress(&empty, addr), cb58);
  EXPECT_EQ(formatAddress(&failed, addr), cb58);
  EXPECT_EQ(formatAddress(&other, addr), cb58);
  EXPECT_EQ(formatAddress(&text_chain, addr), cb58);
  EXPECT_EQ(formatAddress(&no_chain, addr), cb58);
  EXPECT_EQ(formatAddress(&plain, addr), cb58);
  EXPECT_EQ(formatAddress(static_cast<const context::Context*>(nullptr), addr), cb58);
}

TEST(FormatAddressTest, OwnersWithAChainContextStillWriteCB58) {
  const context::Context ctx{};
  OutputOwners owners{.Locktime = 1, .Threshold = 1, .Addrs = {ids::ShortEmpty}};
  owners.ctx = &ctx;
  EXPECT_EQ(owners.MarshalJSON().value(),
            R"({"addresses":["111111111111111111116DBWJs"],"locktime":1,"threshold":1})");
}

}  // namespace
}  // namespace tev::secp256k1fx
