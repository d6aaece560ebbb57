// SPDX-License-Identifier: MIT
// What a holder signs: a spend file read out for people, item by item.
//
// `Describe` gives, for each item, its kind (a transfer, a mint or a burn),
// the amount it moves, the owners of the output it spends in full (every
// address, the threshold, the lock time as Unix seconds and as a UTC date)
// and, for a mint, each output it creates with its owners; then the totals
// per kind, the transaction's size and hash and a short fingerprint of the
// hash that two holders read to each other to make sure they hold the same
// transaction. Everything a holder must check is in the description, so two
// files that differ in any of it describe differently.
//
// `Describe` reads the records of a file as they are and checks nothing: it
// serves a file that `Read` accepted as well as one read for review
// (review.h). Pure functions of their arguments; safe from many threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tev/ids/short_id.h"
#include "tev/spendfile/spend_file.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::spendfile {

struct OwnersDescription {
  std::uint64_t locktime = 0;
  std::string locktime_date;  // UTC, "2033-05-18T03:33:20Z"
  std::uint32_t threshold = 0;
  std::vector<ids::ShortID> addresses;  // in the record's order
};

// An output a mint creates.
struct CreatedOutput {
  std::string type;                     // "secp256k1fx.TransferOutput", ...
  std::optional<std::uint64_t> amount;  // for outputs that hold an amount
  OwnersDescription owners;
};

struct ItemDescription {
  std::string kind;                     // "transfer", "mint" or "burn"
  std::string utxo_type;                // the output spent, "secp256k1fx.TransferOutput", ...
  std::string input_type;               // the input or operation that spends it
  std::optional<std::uint64_t> amount;  // what a transfer moves
  OwnersDescription owners;             // of the output spent
  std::vector<CreatedOutput> creates;   // a mint's new outputs, in record order
};

struct KindTotal {
  std::string kind;
  std::size_t items = 0;
  // The sum of the amounts of the kind's items; none for a kind without
  // amounts, or when the sum does not fit 64 bits.
  std::optional<std::uint64_t> amount;
};

struct Description {
  Fx fx = Fx::kSecp256k1;
  std::size_t tx_size = 0;
  std::string tx_hash;      // "0x" and 64 hex digits
  std::string fingerprint;  // `Fingerprint` of the hash
  std::vector<ItemDescription> items;
  std::vector<KindTotal> totals;  // transfer, mint, burn: the kinds present
};

Description Describe(const SpendFile& file);

// The description for people, one fact a line, and as one compact JSON
// object (docs/json-output.md, "description").
std::string DescriptionText(const Description& description);
std::string DescriptionJSON(const Description& description);

// "YYYY-MM-DDTHH:MM:SSZ" of a Unix second; seconds after the last second
// of year 9999 read "after 9999-12-31T23:59:59Z".
std::string UnixDate(std::uint64_t seconds);

// "lock time <L> (<date>), clock <C> (<date>)": what a refusal of a time
// lock leaves out.
std::string LockTimeDetail(std::uint64_t locktime, std::uint64_t clock);

// The first 10 bytes of `hash` as five groups of four lower-case hex
// digits, "f9c8 bbb3 8ad4 e44d ba9a": 80 bits, read aloud in a minute.
std::string Fingerprint(std::span<const std::uint8_t> hash);

}  // namespace tev::spendfile
#pragma GCC visibility pop
