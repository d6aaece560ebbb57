// SPDX-License-Identifier: MIT
// Where a spend stands: per item, which chosen signers' signatures are
// present and verified, which are missing and which are present but
// invalid, and the one step that comes next for the whole file.
//
// A signature that does not recover, over the transaction's hash, to the
// signer it is filed under is invalid, never missing; an item whose records
// do not pass their checks (an input that does not fit its output, a
// listed signer that the indices do not name, a signature filed under an
// address that is not a chosen signer), and a transaction that does not
// hash to the file's `txHash`, make the file invalid as a whole.
//
// The next step (`Next`, written as its `NextText`):
//
// | value      | when                                                     |
// |------------|----------------------------------------------------------|
// | `refuse`   | any signature invalid or any record inconsistent: do not |
// |            | sign or pass the file on; get a fresh copy               |
// | `sign`     | no item has a signature yet: `waiting_for` sign           |
// | `combine`  | some signatures are present, some missing: `waiting_for` |
// |            | sign their copies, which are then combined with this one |
// | `wait`     | every signature is present, and a lock time is still in  |
// |            | the future: finalise at `locked_until` or later          |
// | `finalize` | every signature is present and no lock time is ahead     |
//
// `ReadForReview` reads a document with every record strict (what cannot be
// read at all is an error, as for `Read`), but keeps what `Read` would
// refuse for the review to report. Pure functions; safe from many threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"
#include "tev/ids/short_id.h"
#include "tev/spendfile/spend_file.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::spendfile {

enum class Next { kRefuse, kSign, kCombine, kWait, kFinalize };

// "refuse", "sign", "combine", "wait" or "finalize".
std::string_view NextText(Next next);

struct ItemReview {
  std::uint32_t threshold = 0;
  std::uint64_t locktime = 0;
  std::vector<ids::ShortID> signers;   // chosen, in signature-index order
  std::vector<ids::ShortID> verified;  // present and recovering to the signer
  std::vector<ids::ShortID> missing;   // chosen, no signature
  std::vector<ids::ShortID> invalid;   // present, not recovering to the signer
  std::string problem;                 // why the item is inconsistent; empty when it is not
};

struct Review {
  std::string problem;  // a file-wide inconsistency (the transaction's hash)
  std::vector<ItemReview> items;
  Next next = Next::kRefuse;
  // For `sign` and `combine`: the chosen signers still missing, each once,
  // in ascending address order.
  std::vector<ids::ShortID> waiting_for;
  // For `wait`: the latest lock time of the items.
  std::uint64_t locked_until = 0;
};

// The review of `file` at Unix second `now`.
Review ReviewFile(const SpendFile& file, std::uint64_t now);

struct Reviewed {
  SpendFile file;
  Review review;
};
Result<Reviewed> ReadForReview(std::string_view text, std::uint64_t now);

// The review for people, and as one compact JSON object
// (docs/json-output.md, "status").
std::string ReviewText(const Review& review);
std::string ReviewJSON(const Review& review);

}  // namespace tev::spendfile
#pragma GCC visibility pop
