// What a holder sees and relies on: the description of a spend (every field
// a holder checks changes it), the status and next step of every state,
// combining copies in any order, outputs that can be spent, the chosen
// signers checked, and a record's JSON twin held to its bytes.
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tev/crypto/hashing/hashing.h"
#include "tev/spendfile/combine.h"
#include "tev/spendfile/describe.h"
#include "tev/spendfile/outputs.h"
#include "tev/spendfile/review.h"
#include "tev/spendfile/spend_file.h"
#include "tev/spendfile/twin.h"
#include "tev/utils/formatting/address/address.h"
#include "tev/utils/formatting/address/bech32.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/any_json.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::spendfile {
namespace {

namespace sfx = secp256k1fx;
namespace pfx = propertyfx;

// Four fixed keys (test-only secrets), in ascending address order.
struct Holders {
  // The last byte runs from 1 to 4, so no key is zero, which is not a valid secp256k1 scalar.
  // Since the keys are constants, the addresses and every text built from them are the same in
  // each run.
  Holders() {
    for (std::uint8_t i = 0; i < 4; ++i) {
      std::array<std::uint8_t, 32> bytes{};
      bytes[31] = static_cast<std::uint8_t>(i + 1);
      keys.push_back(secp256k1::ToPrivateKey(bytes).value());
    }
    // Sorting the keys by address before filling `addrs` keeps `keys[i]` and `addrs[i]` the same
    // holder. It also lets the tests list owners by rising index, because an output's owners must
    // be in ascending order.
    std::ranges::sort(keys, {}, [](const secp256k1::PrivateKey& k) { return k.Address(); });
    for (const auto& k : keys) addrs.push_back(k.Address());
  }
  std::vector<secp256k1::PrivateKey> keys;
  std::vector<ids::ShortID> addrs;
};

// Eight bytes, which is where the `txSize` of 8 below comes from. They need not parse as a
// transaction, since the tests treat them as opaque bytes to hash and sign.
const std::vector<std::uint8_t> kTx = {'p', 'a', 'y', ' ', '5', '0', '0', '0'};
// Passed to the review functions in place of the clock, so the time-lock cases give the same
// answer whenever the tests run.
constexpr std::uint64_t kNow = 2000000000;

// Uses EXPECT, because ASSERT cannot leave a function that returns a value. After a failure the
// caller gets an empty file and the test goes on. The message is evaluated only on failure, so
// `error()` is not called on a result that holds a value.
SpendFile MustCreate(Fx fx, std::vector<Spending> spends, std::vector<ids::ShortID> signers) {
  auto file = Create(fx, kTx, spends, signers);
  EXPECT_TRUE(file.has_value()) << file.error().Text();
  return file.value_or(SpendFile{});
}

// Returns a new file and leaves `file` as it was, so calls can be nested to gather several
// signers. If signing fails, the failure is recorded and the input comes back without the new
// signature.
SpendFile MustSign(const SpendFile& file, const secp256k1::PrivateKey& key) {
  auto signed_file = Sign(file, key);
  EXPECT_TRUE(signed_file.has_value()) << signed_file.error().Text();
  return signed_file ? signed_file->file : file;
}

// The written text also serves as the measure of equality: the tests treat two files as the same
// when their texts match byte for byte.
std::string MustWrite(const SpendFile& file) {
  auto text = Write(file);
  EXPECT_TRUE(text.has_value()) << text.error().Text();
  return text.value_or("");
}

// A 2-of-3 transfer of holders 0..2, chosen signers 0 and 2.
SpendFile TwoOfThree(const Holders& h, std::uint64_t locktime = 0) {
  // Choosing 0 and 2 leaves holder 1 as an owner who was not chosen and holder 3 as a complete
  // stranger. The signing and review tests depend on having both.
  const sfx::TransferOutput utxo{
      {.Locktime = locktime, .Threshold = 2, .Addrs = {h.addrs[0], h.addrs[1], h.addrs[2]}}, 5000};
  return MustCreate(Fx::kSecp256k1, {{&utxo}}, {h.addrs[0], h.addrs[2]});
}

// The records of an item, to change in place.
sfx::TransferOutput& UtxoOf(SpendFile& f) {
  // The cast drops the const of a record the file holds by pointer, so the edit reaches each
  // `SpendFile` that shares the record. Call it on a `DeepCopy`. Item 0 must hold a
  // `TransferOutput`, as the result of `As` is dereferenced without a check.
  return const_cast<sfx::TransferOutput&>(**f.items[0].utxo.As<sfx::TransferOutput>());
}
// The amount is stored in the input as well as in the output, so an edit that should stay
// consistent has to go through both helpers.
sfx::TransferInput& InputOf(SpendFile& f) {
  return const_cast<sfx::TransferInput&>(**f.items[0].input.As<sfx::TransferInput>());
}

// A copy whose records are copies too, so that changing them leaves the
// original alone.
SpendFile DeepCopy(const SpendFile& f) { return Read(MustWrite(f)).value(); }

// Checks one description in three forms: the struct, its JSON and its text. The lock time of
// 1700000000 seconds must appear as a number and also as the date 2023-11-14T22:13:20Z.
TEST(DescribeTest, ShowsWhatAHolderChecks) {
  const Holders h;
  const SpendFile file = TwoOfThree(h, 1700000000);
  const Description d = Describe(file);
  ASSERT_EQ(d.items.size(), 1u);
  EXPECT_EQ(d.items[0].kind, "transfer");
  EXPECT_EQ(d.items[0].amount, 5000u);
  EXPECT_EQ(d.items[0].owners.threshold, 2u);
  EXPECT_EQ(d.items[0].owners.addresses,
            (std::vector<ids::ShortID>{h.addrs[0], h.addrs[1], h.addrs[2]}));
  EXPECT_EQ(d.items[0].owners.locktime_date, "2023-11-14T22:13:20Z");
  EXPECT_EQ(d.tx_size, kTx.size());
  // The hash is computed here from `kTx` itself, so the description is tied to the transaction
  // bytes and not merely to a value stored beside them.
  const std::vector<std::uint8_t> hash = hashing::ComputeHash256(kTx);
  EXPECT_EQ(d.tx_hash, formatting::Encode(formatting::HexNC, hash).value());
  // A fixed literal, so a change in how the fingerprint is derived or grouped fails here even if
  // the library still agrees with itself. Holders compare this text between machines, so it has to
  // stay stable.
  EXPECT_EQ(d.fingerprint, "f9c8 bbb3 8ad4 e44d ba9a");

  const nlohmann::json doc = nlohmann::json::parse(DescriptionJSON(d));
  EXPECT_EQ(doc["txSize"], 8);
  EXPECT_EQ(doc["items"][0]["amount"], 5000);
  EXPECT_EQ(doc["items"][0]["owners"]["locktime"], 1700000000);
  EXPECT_EQ(doc["items"][0]["owners"]["addresses"].size(), 3u);
  // A transfer creates nothing, and the member must then be an empty list, not null.
  EXPECT_EQ(doc["items"][0]["creates"], nlohmann::json::array());
  EXPECT_EQ(doc["totals"],
            nlohmann::json::parse(R"([{"amount":5000,"items":1,"kind":"transfer"}])"));
  // Compact JSON has no space after a colon, and none of the values here contains a colon followed
  // by a space, so one search is enough to detect indented output.
  EXPECT_EQ(DescriptionJSON(d).find(": "), std::string::npos);  // compact

  const std::string text = DescriptionText(d);
  // The text is checked by fragments, so lines can be added or moved freely. The padding inside a
  // fragment, as after `amount:`, is part of what is checked.
  for (const std::string& want :
       {std::string("amount:     5000"), std::string("owners:     2 of 3"),
        std::string("1700000000 (2023-11-14T22:13:20Z)"), h.addrs[1].String(),
        std::string("f9c8 bbb3 8ad4 e44d ba9a"),
        std::string("total transfer: 1 item, amount 5000")}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
}

// A change of any field a holder must check changes both forms of the
// description, including a change made consistently that no check sees.
TEST(DescribeTest, EveryCheckedFieldChangesTheDescription) {
  // The reference texts are taken once, from an untouched file. Each case then edits its own copy
  // and must differ from both of them.
  const Holders h;
  const SpendFile file = TwoOfThree(h, 1700000000);
  const std::string text = DescriptionText(Describe(file));
  const std::string json = DescriptionJSON(Describe(file));
  struct Case {
    std::string name;
    std::function<void(SpendFile&)> edit;
  };
  std::vector<Case> cases = {
      {"amount",
       [](SpendFile& f) {
         // Output and input are changed together, so the two amounts still agree at 9000.
         // Comparing them with each other would reveal nothing; only the description shows the
         // change.
         UtxoOf(f).Amt = 9000;
         InputOf(f).Amt = 9000;
       }},
      {"threshold", [](SpendFile& f) { UtxoOf(f).Threshold = 1; }},
      {"lock time", [](SpendFile& f) { UtxoOf(f).Locktime = 1700000001; }},
      {"no lock time", [](SpendFile& f) { UtxoOf(f).Locktime = 0; }},
  };
  // Holder 3 is not among the owners, so each replacement is a real change. Replacing owner 0
  // gives the order 3, 1, 2, which is no longer sorted; `Describe` still has to show it. The index
  // is captured by value because the edit runs after this loop has ended.
  for (std::size_t owner = 0; owner < 3; ++owner) {
    cases.push_back({"owner " + std::to_string(owner),
                     [&h, owner](SpendFile& f) { UtxoOf(f).Addrs[owner] = h.addrs[3]; }});
  }
  // Flipping the lowest bit always changes the byte, for example 0x70 to 0x71, so each of the
  // eight positions is shown to reach the description.
  for (std::size_t byte = 0; byte < kTx.size(); ++byte) {
    cases.push_back({"tx byte " + std::to_string(byte), [byte](SpendFile& f) { f.tx[byte] ^= 1; }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh deep copy for each case keeps the edits from adding up and from reaching the records
    // of `file`.
    SpendFile changed = DeepCopy(file);
    c.edit(changed);
    EXPECT_NE(DescriptionText(Describe(changed)), text);
    EXPECT_NE(DescriptionJSON(Describe(changed)), json);
  }
}

TEST(DescribeTest, MintsAndBurnsShowWhatTheyCreate) {
  const Holders h;
  const sfx::MintOutput mint{{.Locktime = 0, .Threshold = 1, .Addrs = {h.addrs[0]}}};
  // The operation renews the mint output and creates a transfer output of 77 for holder 3, who
  // signs nothing here. The description must list both, in that order, so that a signer sees who
  // receives the new amount.
  const sfx::MintOperation op{
      .MintInput = {.SigIndices = {}},
      .MintOutput = mint,
      .TransferOutput = {{.Locktime = 5, .Threshold = 1, .Addrs = {h.addrs[3]}}, 77}};
  const sfx::TransferOutput coin{{.Locktime = 0, .Threshold = 1, .Addrs = {h.addrs[0]}}, 10};
  // A spending with an operation is a mint, and one with just an output is a transfer. The same
  // coin is used twice so that the totals have something to add up.
  const Description d =
      Describe(MustCreate(Fx::kSecp256k1, {{&mint, &op}, {&coin}, {&coin}}, {h.addrs[0]}));
  ASSERT_EQ(d.items.size(), 3u);
  EXPECT_EQ(d.items[0].kind, "mint");
  // A mint output carries no amount of its own, so the field is absent and not zero. The 77
  // belongs to the created output.
  EXPECT_FALSE(d.items[0].amount);
  ASSERT_EQ(d.items[0].creates.size(), 2u);
  EXPECT_EQ(d.items[0].creates[1].type, "secp256k1fx.TransferOutput");
  EXPECT_EQ(d.items[0].creates[1].amount, 77u);
  EXPECT_EQ(d.items[0].creates[1].owners.addresses, std::vector<ids::ShortID>{h.addrs[3]});
  EXPECT_EQ(d.items[0].creates[1].owners.locktime, 5u);
  // One total per kind, with transfers first even though the mint is item 0. The two coins give 2
  // items and 10 + 10 = 20, while the mint's total has no amount at all.
  ASSERT_EQ(d.totals.size(), 2u);
  EXPECT_EQ(d.totals[0].kind, "transfer");
  EXPECT_EQ(d.totals[0].items, 2u);
  EXPECT_EQ(d.totals[0].amount, 20u);
  EXPECT_EQ(d.totals[1].kind, "mint");
  EXPECT_FALSE(d.totals[1].amount);

  const pfx::MintOutput pmint{{.Locktime = 0, .Threshold = 1, .Addrs = {h.addrs[0]}}};
  const pfx::OwnedOutput owned{{.Locktime = 0, .Threshold = 1, .Addrs = {h.addrs[1]}}};
  const pfx::MintOperation pop{
      .MintInput = {.SigIndices = {}},
      .MintOutput = pmint,
      .OwnedOutput = {{.Locktime = 0, .Threshold = 1, .Addrs = {h.addrs[2]}}}};
  // The two outputs have different owners and a threshold of 1 each, so both holders must be among
  // the signers. Under this extension an owned output without an operation is described as a burn.
  const Description p =
      Describe(MustCreate(Fx::kProperty, {{&pmint, &pop}, {&owned}}, {h.addrs[0], h.addrs[1]}));
  ASSERT_EQ(p.items.size(), 2u);
  EXPECT_EQ(p.items[0].kind, "mint");
  ASSERT_EQ(p.items[0].creates.size(), 2u);
  EXPECT_EQ(p.items[0].creates[1].owners.addresses, std::vector<ids::ShortID>{h.addrs[2]});
  EXPECT_EQ(p.items[1].kind, "burn");
  EXPECT_EQ(p.items[1].owners.addresses, std::vector<ids::ShortID>{h.addrs[1]});
}

TEST(DescribeTest, DatesAndFingerprints) {
  struct Case {
    std::uint64_t seconds;
    const char* want;
  };
  // The values sit on the edges: the epoch, a leap day in a century year, the last second with a
  // four-digit year, the second after it, and the largest 64-bit value, which must give the
  // "after" text and not overflow.
  for (const Case& c :
       {Case{0, "1970-01-01T00:00:00Z"}, Case{951782400, "2000-02-29T00:00:00Z"},
        Case{2000000000, "2033-05-18T03:33:20Z"}, Case{253402300799, "9999-12-31T23:59:59Z"},
        Case{253402300800, "after 9999-12-31T23:59:59Z"},
        Case{~std::uint64_t{0}, "after 9999-12-31T23:59:59Z"}}) {
    EXPECT_EQ(UnixDate(c.seconds), c.want) << c.seconds;
  }
  // Ten bytes make five groups of two. Leading zeros must be kept, so 0x00, 0x01 reads `0001` and
  // a pair of zero bytes reads `0000`.
  const std::array<std::uint8_t, 10> bytes = {0x00, 0x01, 0xab, 0xcd, 0xef, 0x10, 0, 0, 0xff, 0xfe};
  EXPECT_EQ(Fingerprint(bytes), "0001 abcd ef10 0000 fffe");
}

// Every state of a file, the `next` it maps to, and where each signature
// is filed: an invalid signature is never missing.
TEST(ReviewTest, EveryStateAndItsNext) {
  const Holders h;
  const SpendFile none = TwoOfThree(h);
  const SpendFile partial = MustSign(none, h.keys[0]);
  const SpendFile complete = MustSign(partial, h.keys[2]);
  // A lock time of `kNow + 1` is still closed at `kNow`, while one of exactly `kNow`, used for
  // `unlocked` below, is already open. Together the two files pin the comparison to the second.
  const SpendFile locked_none = TwoOfThree(h, kNow + 1);
  const SpendFile locked = MustSign(MustSign(locked_none, h.keys[0]), h.keys[2]);
  const SpendFile unlocked = MustSign(MustSign(TwoOfThree(h, kNow), h.keys[0]), h.keys[2]);

  // Edits the JSON text and not the struct, so a case can hold contents that `Read` refuses and
  // that the signing functions would not produce.
  const auto edited = [](const SpendFile& f, const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json doc = nlohmann::json::parse(MustWrite(f));
    edit(doc);
    return doc.dump();
  };
  const std::string a0 = h.addrs[0].String();
  const std::string a2 = h.addrs[2].String();
  struct Case {
    std::string name;
    std::string text;
    Next next;
    // `verified`, `missing` and `invalid` are compared with the lists of the single item,
    // `waiting` with the list of the whole file. The two levels can differ: when the file is to be
    // refused, `waiting` is empty even if a signer is missing, since nobody should be asked to
    // sign it.
    std::vector<ids::ShortID> verified, missing, invalid, waiting;
    // Set where the item itself is inconsistent, as when its output says 9000 and its input still
    // 5000. Signatures are judged separately, so holder 0 stays in `verified` in that case.
    bool problem = false;
  };
  const std::vector<Case> cases = {
      {"none",
       MustWrite(none),
       Next::kSign,
       {},
       {h.addrs[0], h.addrs[2]},
       {},
       {h.addrs[0], h.addrs[2]}},
      {"partial", MustWrite(partial), Next::kCombine, {h.addrs[0]}, {h.addrs[2]}, {}, {h.addrs[2]}},
      {"complete", MustWrite(complete), Next::kFinalize, {h.addrs[0], h.addrs[2]}, {}, {}, {}},
      {"complete at its lock time",
       MustWrite(unlocked),
       Next::kFinalize,
       {h.addrs[0], h.addrs[2]},
       {},
       {},
       {}},
      {"complete, time-locked",
       MustWrite(locked),
       Next::kWait,
       {h.addrs[0], h.addrs[2]},
       {},
       {},
       {}},
      {"unsigned, time-locked",
       MustWrite(locked_none),
       Next::kSign,
       {},
       {h.addrs[0], h.addrs[2]},
       {},
       {h.addrs[0], h.addrs[2]}},
      {"one signature invalid",
       edited(complete,
              [&](nlohmann::json& d) {
                // A well-formed signature filed under the wrong address: it was made by holder 0,
                // so it does not verify for holder 2. It has to count as invalid, because listing
                // holder 2 as missing would hide it.
                d["items"][0]["signatures"][a2] = d["items"][0]["signatures"][a0];
              }),
       Next::kRefuse,
       {h.addrs[0]},
       {},
       {h.addrs[2]},
       {}},
      {"a lone signature invalid",
       edited(partial,
              [&](nlohmann::json& d) {
                // 128 digits and two more make 65 bytes, the length of a signature, so it can be
                // read but does not verify. Although no valid signature is left, the next step is
                // to refuse and not to sign.
                d["items"][0]["signatures"][a0] = "0x" + std::string(128, '1') + "00";
              }),
       Next::kRefuse,
       {},
       {h.addrs[2]},
       {h.addrs[0]},
       {}},
      {"an item tampered",
       edited(partial, [](nlohmann::json& d) { d["items"][0]["utxo"]["value"]["amount"] = 9000; }),
       Next::kRefuse,
       {h.addrs[0]},
       {h.addrs[2]},
       {},
       {},
       true},
      {"the listed signers tampered",
       edited(none, [&](nlohmann::json& d) { d["items"][0]["signers"][1] = h.addrs[1].String(); }),
       Next::kRefuse,
       {},
       {h.addrs[0], h.addrs[2]},
       {},
       {},
       true},
      {"a signature from an address not chosen",
       edited(partial,
              [&](nlohmann::json& d) {
                // Holder 1 owns the output but was not chosen. The extra entry belongs in none of
                // the three signature lists, so it is reported as the item's problem instead.
                d["items"][0]["signatures"][h.addrs[1].String()] = d["items"][0]["signatures"][a0];
              }),
       Next::kRefuse,
       {h.addrs[0]},
       {h.addrs[2]},
       {},
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This reader must accept each of these texts, including the inconsistent ones, and put what
    // is wrong into the result. An error is left for text it cannot read at all, so the ASSERT
    // applies to every case.
    auto reviewed = ReadForReview(c.text, kNow);
    ASSERT_TRUE(reviewed.has_value()) << reviewed.error().Text();
    const Review& r = reviewed->review;
    EXPECT_EQ(NextText(r.next), NextText(c.next));
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].verified, c.verified);
    EXPECT_EQ(r.items[0].missing, c.missing);
    EXPECT_EQ(r.items[0].invalid, c.invalid);
    EXPECT_EQ(r.waiting_for, c.waiting);
    EXPECT_EQ(!r.items[0].problem.empty(), c.problem) << r.items[0].problem;
    const nlohmann::json doc = nlohmann::json::parse(ReviewJSON(r));
    EXPECT_EQ(doc["next"], NextText(c.next));
    EXPECT_EQ(doc["items"][0]["invalid"].size(), c.invalid.size());
    EXPECT_NE(ReviewText(r).find(std::string("next: ") + std::string(NextText(c.next))),
              std::string::npos);
    // What reads strictly reviews the same in memory.
    if (auto strict = Read(c.text)) {
      EXPECT_EQ(ReviewJSON(ReviewFile(*strict, kNow)), ReviewJSON(r));
    } else {
      // A text the strict reader rejects must lead to a refusal here, so the lenient path cannot
      // advise signing or finalizing a file that `Read` would turn away.
      EXPECT_EQ(r.next, Next::kRefuse);
    }
  }
  // The review states when the lock opens, as a number and, in the text, as a date, so a holder
  // told to wait knows until when.
  const Review wait = ReviewFile(locked, kNow);
  EXPECT_EQ(wait.locked_until, kNow + 1);
  EXPECT_NE(ReviewText(wait).find(UnixDate(kNow + 1)), std::string::npos);
}

// A transaction changed without its hash: every signature stops verifying,
// and the file as a whole is inconsistent.
TEST(ReviewTest, ChangedTransactionIsInvalidNotMissing) {
  const Holders h;
  nlohmann::json doc = nlohmann::json::parse(MustWrite(MustSign(TwoOfThree(h), h.keys[0])));
  // The hex spells `pay 9000` while the stored hash remains that of `pay 5000`. Holder 0's
  // signature is therefore invalid, holder 2 is still just missing, and the mismatch is reported
  // for the file, not for an item.
  doc["tx"] = "0x7061792039303030";
  auto reviewed = ReadForReview(doc.dump(), kNow);
  ASSERT_TRUE(reviewed.has_value()) << reviewed.error().Text();
  EXPECT_EQ(reviewed->review.next, Next::kRefuse);
  EXPECT_NE(reviewed->review.problem.find(ErrTxHashMismatch.Text()), std::string::npos);
  EXPECT_EQ(reviewed->review.items[0].invalid, std::vector<ids::ShortID>{h.addrs[0]});
  EXPECT_EQ(reviewed->review.items[0].missing, std::vector<ids::ShortID>{h.addrs[2]});
  // What cannot be read at all is still an error.
  EXPECT_FALSE(ReadForReview("{\"format\":\"tevfx-spend/1\"}", kNow).has_value());
}

// Four holders of a 4-of-4 output sign four copies; every order and every
// grouping of them combines to the same bytes.
TEST(CombineTest, OrderAndGroupingDoNotMatter) {
  const Holders h;
  const sfx::TransferOutput utxo{{.Locktime = 0, .Threshold = 4, .Addrs = h.addrs}, 5000};
  // The same output appears as two items, so each holder has a signature to add in both, and
  // combining must merge item by item.
  const SpendFile base = MustCreate(Fx::kSecp256k1, {{&utxo}, {&utxo}}, h.addrs);
  std::vector<SpendFile> copies;
  copies.reserve(h.keys.size());
  // Each holder signs `base` and not the previous result, so every copy carries the signatures of
  // one holder only.
  for (const auto& key : h.keys) copies.push_back(MustSign(base, key));

  // The permutations must start from ascending order: `next_permutation` reports false when it
  // wraps round to that order, so any other start would skip some of them.
  std::array<std::size_t, 4> order = {0, 1, 2, 3};
  const std::string want = MustWrite(Combine(copies).value());
  std::size_t permutations = 0;
  do {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3]);
    const std::vector<SpendFile> shuffled = {copies[order[0]], copies[order[1]], copies[order[2]],
                                             copies[order[3]]};
    auto all = Combine(shuffled);
    ASSERT_TRUE(all.has_value()) << all.error().Text();
    EXPECT_EQ(MustWrite(*all), want);
    // Grouped in pairs, and one at a time.
    const SpendFile left = Merge(shuffled[0], shuffled[1]).value();
    const SpendFile right = Merge(shuffled[2], shuffled[3]).value();
    EXPECT_EQ(MustWrite(Merge(left, right).value()), want);
    // Adds the copies one at a time, as ((first + second) + third) + fourth, where the line before
    // joins two pairs. Equal bytes show that the grouping leaves no trace.
    EXPECT_EQ(MustWrite(Merge(Merge(left, shuffled[2]).value(), shuffled[3]).value()), want);
    ++permutations;
  } while (std::ranges::next_permutation(order).found);
  // 4! = 24, which proves the loop went through every order and did not end early.
  EXPECT_EQ(permutations, 24u);

  // Idempotent: a copy with itself, or the whole with any part.
  EXPECT_EQ(MustWrite(Combine(std::vector{copies[1], copies[1]}).value()), MustWrite(copies[1]));
  // Overlapping inputs are allowed: a signature already present is accepted when it is identical,
  // so adding the whole twice and one part again still yields the same bytes.
  const SpendFile whole = Combine(copies).value();
  EXPECT_EQ(MustWrite(Combine(std::vector{whole, copies[2], whole}).value()), want);
  EXPECT_TRUE(Finalize(whole).has_value());
  EXPECT_TRUE(errors::Is(Combine(std::span<const SpendFile>()).error(), ErrNothingToCombine));
}

// The other valid signature of the same signer over the same hash: (r, n - s)
// with the recovery id's parity flipped recovers the same key.
Signature Twin(const Signature& sig) {
  // Most significant byte first, like s in bytes 32 to 63 of the signature. Bytes 0 to 31 hold r
  // and stay as they are; byte 64 is the recovery id.
  static constexpr std::array<std::uint8_t, 32> kOrder = {
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xfe, 0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48,
      0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};
  Signature twin = sig;
  int borrow = 0;
  // Subtracts byte by byte from the least significant end, carrying a borrow upwards. The test
  // `i-- > 0` visits 31 down to 0 without the unsigned index wrapping inside the body.
  for (std::size_t i = 32; i-- > 0;) {
    // For example 0x41 minus 0x50 is 65 - 80 = -15, so 241 is stored and the next byte gives up
    // one. The lowest possible value, 0 - 255 - 1 = -256, stores 0 and still borrows. In a valid
    // signature s is below n, so no borrow remains at the end.
    int d = int{kOrder[i]} - int{sig[32 + i]} - borrow;
    borrow = d < 0 ? 1 : 0;
    twin[32 + i] = static_cast<std::uint8_t>(d + 256 * borrow);
  }
  // Negating s without changing the recovery id would recover a different key, and the result
  // would no longer verify for the same signer.
  twin[64] ^= 1;
  return twin;
}

TEST(CombineTest, ConflictsNameTheItem) {
  const Holders h;
  const sfx::TransferOutput utxo{{.Locktime = 0, .Threshold = 1, .Addrs = {h.addrs[0]}}, 5000};
  const sfx::TransferOutput other{{.Locktime = 0, .Threshold = 1, .Addrs = {h.addrs[0]}}, 5001};
  // `a` and `b` agree in item 0 and differ in item 1, 5000 against 5001. An error that names item
  // 1 therefore shows that the index is really worked out. `b` is unsigned, which is no conflict
  // in itself.
  const SpendFile a =
      MustSign(MustCreate(Fx::kSecp256k1, {{&utxo}, {&utxo}}, {h.addrs[0]}), h.keys[0]);
  const SpendFile b = MustCreate(Fx::kSecp256k1, {{&utxo}, {&other}}, {h.addrs[0]});
  SpendFile forged = DeepCopy(a);
  // `Combine` compares signatures while merging and runs `Check` only on the result. The altered
  // signature is therefore reported as a second one from the same signer, not as an invalid one.
  forged.items[1].signatures.begin()->second[5] ^= 1;
  // Another signature that verifies: the copy passes every check alone.
  SpendFile twin = DeepCopy(a);
  twin.items[1].signatures.begin()->second = Twin(a.items[1].signatures.begin()->second);
  // These two checks prove the premise of the cases below: the twin differs from the original
  // signature, and the file holding it passes `Check`. Only the comparison of the copies can find
  // the conflict.
  ASSERT_NE(twin.items[1].signatures, a.items[1].signatures);
  ASSERT_FALSE(Check(twin)) << Check(twin).Text();
  struct Case {
    std::string name;
    std::vector<SpendFile> copies;
    std::string names;
  };
  // The odd copy moves through first, middle and last place, because `Combine` starts from the
  // first copy and folds in the rest. The message must be the same wherever the difference turns
  // up.
  const std::vector<Case> cases = {
      {"another spend first", {b, a}, "item 1: the outputs differ"},
      {"another spend last", {a, a, b}, "item 1: the outputs differ"},
      {"another spend between", {a, b, a}, "item 1: the outputs differ"},
      {"two signatures from one signer",
       {a, forged},
       "item 1: two different signatures from " + h.addrs[0].String()},
      {"two valid signatures from one signer",
       {a, twin},
       "item 1: two different signatures from " + h.addrs[0].String()},
      {"two valid signatures from one signer, the other first",
       {twin, a, a},
       "item 1: two different signatures from " + h.addrs[0].String()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto combined = Combine(c.copies);
    if (combined.has_value()) {
      // Records the failure and goes on to the next case. Going further in this one would call
      // `error()` on a result that holds a value.
      ADD_FAILURE() << "combined";
      continue;
    }
    EXPECT_TRUE(errors::Is(combined.error(), ErrConflict));
    EXPECT_NE(combined.error().Text().find(c.names), std::string::npos) << combined.error().Text();
  }
}

TEST(OutputsTest, CheckRecordNamesTheRule) {
  const Holders h;
  const std::vector<ids::ShortID> three = {h.addrs[0], h.addrs[1], h.addrs[2]};
  const std::vector<ids::ShortID> unsorted = {h.addrs[1], h.addrs[0], h.addrs[2]};
  // A null `want` marks an output that must be accepted. Otherwise the error must match the
  // sentinel, for callers that test it, and contain `rule`, for the person reading it.
  struct Case {
    const char* name;
    sfx::TransferOutput out;
    const errors::Sentinel* want;
    const char* rule;
  };
  // Each rejected output breaks exactly one rule and is otherwise fine, so the error that is
  // expected does not depend on the order in which the rules are checked.
  const std::vector<Case> cases = {
      {"spendable", {{.Locktime = 0, .Threshold = 2, .Addrs = three}, 1}, nullptr, ""},
      {"unsorted owners",
       {{.Locktime = 0, .Threshold = 2, .Addrs = unsorted}, 1},
       &sfx::ErrAddrsNotSortedUnique,
       "owners must be sorted by their bytes and unique"},
      {"an owner twice",
       {{.Locktime = 0, .Threshold = 1, .Addrs = {h.addrs[0], h.addrs[0]}}, 1},
       &sfx::ErrAddrsNotSortedUnique,
       "owners must be sorted by their bytes and unique"},
      {"threshold above the owners",
       {{.Locktime = 0, .Threshold = 4, .Addrs = three}, 1},
       &sfx::ErrOutputUnspendable,
       "the threshold must not exceed the number of owners"},
      {"owners without a threshold",
       {{.Locktime = 0, .Threshold = 0, .Addrs = three}, 1},
       &sfx::ErrOutputUnoptimized,
       "owners need a threshold above zero"},
      {"amount zero",
       {{.Locktime = 0, .Threshold = 2, .Addrs = three}, 0},
       &sfx::ErrNoValueOutput,
       "the amount must not be zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error err = CheckRecord(&c.out);
    if (c.want == nullptr) {
      EXPECT_FALSE(err) << err.Text();
      continue;
    }
    EXPECT_TRUE(errors::Is(err, *c.want)) << err.Text();
    EXPECT_NE(err.Text().find(c.rule), std::string::npos) << err.Text();
    EXPECT_NE(err.Text().find("secp256k1fx.TransferOutput"), std::string::npos) << err.Text();
  }
  // Threshold 2 with one owner. The property extension's output is held to the same owner rules
  // and reports them with the same sentinels as secp256k1fx.
  const pfx::OwnedOutput owned{{.Locktime = 0, .Threshold = 2, .Addrs = {h.addrs[0]}}};
  EXPECT_TRUE(errors::Is(CheckRecord(&owned), sfx::ErrOutputUnspendable));
}

TEST(OutputsTest, BuildOwnersFromAnyFormAndOrder) {
  const Holders h;
  const std::string bare = address::FormatBech32("tev", h.addrs[2]).value();
  const std::string chain = address::Format("X", "tev", h.addrs[0]).value();
  // Three spellings, given in descending order: plain Bech32 for holder 2, the `String()` form for
  // holder 1 and a chain-prefixed address for holder 0. The result must come back sorted, as the
  // output rules require.
  const std::vector<std::string> texts = {bare, h.addrs[1].String(), chain};
  auto owners = BuildOwners(0, 2, texts);
  ASSERT_TRUE(owners.has_value()) << owners.error().Text();
  EXPECT_EQ(owners->Addrs, (std::vector<ids::ShortID>{h.addrs[0], h.addrs[1], h.addrs[2]}));
  EXPECT_FALSE(owners->Verify());
  // The built output is one a spend can be made of.
  const sfx::TransferOutput utxo{*owners, 10};
  EXPECT_FALSE(CheckRecord(&utxo));
  // Two of the three owners sign, which meets the threshold of 2 passed to `BuildOwners`.
  EXPECT_TRUE(Create(Fx::kSecp256k1, kTx, std::vector<Spending>{{&utxo}},
                     std::vector{h.addrs[0], h.addrs[1]})
                  .has_value());

  struct Case {
    const char* name;
    std::uint32_t threshold;
    std::vector<std::string> texts;
    const errors::Sentinel* want;
  };
  // The duplicate is written in two different forms, so comparing the texts would miss it; owners
  // have to be compared after parsing. The threshold cases fail on both sides: 3 for two owners,
  // and 0 for one.
  const std::vector<Case> cases = {
      {"a duplicate in two forms", 1, {bare, h.addrs[2].String()}, &ErrDuplicateOwner},
      {"threshold above the owners", 3, {bare, chain}, &ErrBadThreshold},
      {"threshold zero with owners", 0, {bare}, &ErrBadThreshold},
      {"not an address", 1, {"tev1notanaddress"}, &address::ErrAddressForm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = BuildOwners(0, c.threshold, c.texts);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(errors::Is(got.error(), *c.want)) << got.error().Text();
  }
  EXPECT_TRUE(BuildOwners(0, 0, {}).has_value());  // nobody owns it: spendable by no one, allowed
}

TEST(SignersTest, ChosenSignersAreChecked) {
  const Holders h;
  const sfx::TransferOutput utxo{
      {.Locktime = 0, .Threshold = 2, .Addrs = {h.addrs[0], h.addrs[1], h.addrs[2]}}, 5000};
  struct Case {
    const char* name;
    std::vector<ids::ShortID> signers;
    const errors::Sentinel* want;
    std::string names;
  };
  // All three lists have three entries against a threshold of 2, yet each ends differently. A
  // stranger is reported as such and not as one signer too many, and a repeated signer counts
  // once, so 0, 0, 1 is two signers and is accepted.
  const std::vector<Case> cases = {
      {"more than the threshold",
       {h.addrs[0], h.addrs[1], h.addrs[2]},
       &ErrTooManySigners,
       h.addrs[0].String() + ", " + h.addrs[1].String() + ", " + h.addrs[2].String()},
      {"a stranger", {h.addrs[0], h.addrs[3], h.addrs[1]}, &ErrSignerNotOwner, h.addrs[3].String()},
      {"the same signer twice", {h.addrs[0], h.addrs[0], h.addrs[1]}, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = Create(Fx::kSecp256k1, kTx, std::vector<Spending>{{&utxo}}, c.signers);
    if (c.want == nullptr) {
      EXPECT_TRUE(file.has_value()) << file.error().Text();
      continue;
    }
    ASSERT_FALSE(file.has_value());
    EXPECT_TRUE(errors::Is(file.error(), *c.want)) << file.error().Text();
    EXPECT_NE(file.error().Text().find(c.names), std::string::npos) << file.error().Text();
  }
}

// Signing says what it added, and a key that signs nothing is told apart:
// an owner who was not chosen from an address that owns nothing here.
TEST(SignersTest, SigningSaysWhatItAdded) {
  const Holders h;
  const SpendFile file = TwoOfThree(h);
  auto first = Sign(file, h.keys[0]);
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  EXPECT_EQ(first->items, 1u);
  EXPECT_EQ(first->added, 1u);
  auto again = Sign(first->file, h.keys[0]);
  ASSERT_TRUE(again.has_value()) << again.error().Text();
  // The key still matches one item, but its signature is already there, so nothing is added and
  // the written file stays identical. Signing twice is therefore harmless and can be told apart
  // from a first signing.
  EXPECT_EQ(again->items, 1u);
  EXPECT_EQ(again->added, 0u);
  EXPECT_EQ(MustWrite(again->file), MustWrite(first->file));

  // Tries the key on the unsigned file and hands back the message as a string of its own, which
  // outlives the result it was taken from. Both kinds of refusal share one sentinel, so only the
  // text tells them apart.
  const auto refused = [&](const secp256k1::PrivateKey& key) -> std::string {
    auto signed_file = Sign(file, key);
    EXPECT_FALSE(signed_file.has_value());
    EXPECT_TRUE(errors::Is(signed_file.error(), ErrNotASigner));
    return std::string(signed_file.error().Text());
  };
  // Holder 1 owns the output, so the message names the item and the signers chosen in their place.
  const std::string owner = refused(h.keys[1]);
  EXPECT_NE(owner.find(h.addrs[1].String() + " owns item 0 (chosen: " + h.addrs[0].String() + ", " +
                       h.addrs[2].String() + "), but was not chosen to sign"),
            std::string::npos)
      << owner;
  const std::string stranger = refused(h.keys[3]);
  EXPECT_NE(stranger.find(h.addrs[3].String() + " owns none of the outputs"), std::string::npos)
      << stranger;
}

TEST(TwinTest, JSONMustDescribeTheBytes) {
  const Holders h;
  const sfx::TransferOutput utxo{{.Locktime = 3, .Threshold = 1, .Addrs = {h.addrs[0], h.addrs[1]}},
                                 5000};
  const std::string json = sfx::MarshalAnyJSON(&utxo).value();
  // The unedited JSON must pass first; otherwise the failures below would prove nothing. The last
  // argument is the path that error messages begin from.
  EXPECT_FALSE(CheckTwin(Fx::kSecp256k1, &utxo, json, "items[0].utxo.json"));
  const nlohmann::json doc = nlohmann::json::parse(json);
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> edit;
    const char* names;
  };
  // Most edits leave a well-formed output, such as 2 of 2 owners or owners 0 and 2 still in order.
  // Only comparing with the record can catch them. Where a value is named it is the record's: 5000
  // and not the edited 9000, 2 elements and not the 1 left.
  const std::vector<Case> cases = {
      {"amount", [](nlohmann::json& d) { d["value"]["amount"] = 9000; }, ".value.amount: 5000"},
      {"lock time", [](nlohmann::json& d) { d["value"]["locktime"] = 4; }, ".value.locktime"},
      {"threshold", [](nlohmann::json& d) { d["value"]["threshold"] = 2; }, ".value.threshold"},
      {"an owner", [&](nlohmann::json& d) { d["value"]["addresses"][1] = h.addrs[2].String(); },
       ".value.addresses[1]"},
      {"an owner fewer", [](nlohmann::json& d) { d["value"]["addresses"].erase(1); },
       ".value.addresses: 2 elements"},
      {"the kind",
       [](nlohmann::json& d) {
         // The amount is removed along with the change of type because a mint output has none. The
         // JSON then has the shape of its new type, and the type is what must be reported.
         d["type"] = "secp256k1fx.MintOutput";
         d["value"].erase("amount");
       },
       ".type"},
      {"empty", [](nlohmann::json& d) { d = nlohmann::json::object(); }, "items[0].utxo.json"},
      {"an extra member", [](nlohmann::json& d) { d["value"]["note"] = 1; }, "items[0].utxo.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json edited = doc;
    c.edit(edited);
    const Error err = CheckTwin(Fx::kSecp256k1, &utxo, edited.dump(), "items[0].utxo.json");
    EXPECT_TRUE(errors::Is(err, ErrTwinDiffers)) << err.Text();
    EXPECT_NE(err.Text().find(c.names), std::string::npos) << err.Text();
    EXPECT_NE(err.Text().find("items[0].utxo.json"), std::string::npos) << err.Text();
  }
  // Whitespace and member order are the JSON's own business.
  EXPECT_FALSE(CheckTwin(Fx::kSecp256k1, &utxo, doc.dump(2), "utxo.json"));
}

}  // namespace
}  // namespace tev::spendfile
