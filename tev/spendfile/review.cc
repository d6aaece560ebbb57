// Where a spend stands, and what comes next.
#include "tev/spendfile/review.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/spendfile/describe.h"
#include "tev/spendfile/item_check.h"
#include "tev/spendfile/loose_read.h"

namespace tev::spendfile {
namespace {

// A signature from which no key can be recovered gives false, just like one that recovers to
// another address; the caller files both as invalid.
bool Recovers(std::span<const std::uint8_t> hash, const Signature& sig, const ids::ShortID& to) {
  auto pub = secp256k1::RecoverPublicKeyFromHash(hash, sig);
  return pub && (*pub)->Address() == to;
}

ItemReview ReviewItem(Fx fx, std::span<const std::uint8_t> hash, const Item& item,
                      const std::vector<ids::ShortID>* listed) {
  ItemReview out{.threshold = item.Owners().Threshold,
                 .locktime = item.Owners().Locktime,
                 .signers = item.Signers(),
                 .verified = {},
                 .missing = {},
                 .invalid = {},
                 .problem = {}};
  // The records' own checks, without the signatures: those are sorted below.
  const Item records{.utxo = item.utxo, .input = item.input, .signatures = {}};
  // `CheckItem` stops at its first refusal, so `problem` carries one reason. With the signature
  // map left empty, a bad signature cannot end up here; it goes to `invalid` below, which is
  // filled even when the records are refused.
  if (Error err = CheckItem(fx, hash, records, listed)) out.problem = err.Text();
  for (const ids::ShortID& signer : out.signers) {
    // With signers A and B and one good signature by A, `verified` gets A and `missing` gets B.
    const auto sig = item.signatures.find(signer);
    if (sig == item.signatures.end()) {
      out.missing.push_back(signer);
    } else {
      (Recovers(hash, sig->second, signer) ? out.verified : out.invalid).push_back(signer);
    }
  }
  // The loop above walks the signers and so passes over signatures filed under other addresses.
  // Only the first of these is named, and only when the records raised no problem, so an earlier
  // reason is kept.
  for (const auto& [addr, sig] : item.signatures) {
    if (std::ranges::find(out.signers, addr) == out.signers.end() && out.problem.empty()) {
      out.problem = fmt::format("{}: {}", ErrNotChosenSigner.Text(), addr.String());
    }
  }
  return out;
}

// Outcomes are tried in a fixed order: refuse, then missing signatures, then the lock time, then
// finalize. `locked_until` gathers the latest lock time on the way and is reset to 0 in each
// outcome but `kWait`.
Review ReviewItems(const SpendFile& file, std::uint64_t now, const LooseFile* loose) {
  const std::vector<std::uint8_t> hash = hashing::ComputeHash256(file.tx);
  Review out;
  if (loose != nullptr && loose->tx_hash) out.problem = loose->tx_hash.Text();
  // An empty item list overwrites a hash problem; either one is enough to refuse.
  if (file.items.empty()) out.problem = ErrNoItems.Text();
  bool inconsistent = !out.problem.empty();
  bool any_present = false;
  std::set<ids::ShortID> waiting;
  for (std::size_t i = 0; i < file.items.size(); ++i) {
    const std::vector<ids::ShortID>* listed =
        loose != nullptr && i < loose->listed.size() ? &loose->listed[i] : nullptr;
    ItemReview item = ReviewItem(file.fx, hash, file.items[i], listed);
    inconsistent = inconsistent || !item.problem.empty() || !item.invalid.empty();
    any_present = any_present || !item.verified.empty();
    // The set names a signer missing from several items once, and yields the ascending order that
    // `waiting_for` promises.
    waiting.insert(item.missing.begin(), item.missing.end());
    out.locked_until = std::max(out.locked_until, item.locktime);
    out.items.push_back(std::move(item));
  }
  if (inconsistent) {
    out.next = Next::kRefuse;
    out.locked_until = 0;
    return out;
  }
  if (!waiting.empty()) {
    // One verified signature in any item is enough for `kCombine`: if A has signed item 0 and B is
    // missing from item 1, the step is to combine, waiting for B.
    out.next = any_present ? Next::kCombine : Next::kSign;
    out.waiting_for.assign(waiting.begin(), waiting.end());
    out.locked_until = 0;
    return out;
  }
  // The lock ends at its own second: with a lock time of 1000, 999 waits and 1000 finalizes.
  if (now < out.locked_until) {
    out.next = Next::kWait;
    return out;
  }
  out.next = Next::kFinalize;
  out.locked_until = 0;
  return out;
}

nlohmann::json List(std::span<const ids::ShortID> addrs) {
  // Starting from an explicit array makes an empty list print as `[]`; a default `json` would
  // print as `null`.
  nlohmann::json list = nlohmann::json::array();
  for (const ids::ShortID& a : addrs) list.push_back(a.String());
  return list;
}

std::string Line(std::span<const ids::ShortID> addrs) {
  return addrs.empty() ? std::string("none") : Names(addrs);
}

}  // namespace

std::string_view NextText(Next next) {
  switch (next) {
    case Next::kRefuse:
      return "refuse";
    case Next::kSign:
      return "sign";
    case Next::kCombine:
      return "combine";
    case Next::kWait:
      return "wait";
    case Next::kFinalize:
      return "finalize";
  }
  // Reached only by a value outside the enumerators, which gets the most cautious answer.
  return "refuse";
}

Review ReviewFile(const SpendFile& file, std::uint64_t now) {
  return ReviewItems(file, now, nullptr);
}

Result<Reviewed> ReadForReview(std::string_view text, std::uint64_t now) {
  auto loose = ReadLoosely(text);
  if (!loose) return std::unexpected(loose.error());
  // The review must be built before the next line moves `loose->file` away.
  Review review = ReviewItems(loose->file, now, &*loose);
  return Reviewed{.file = std::move(loose->file), .review = std::move(review)};
}

std::string ReviewText(const Review& r) {
  std::string out;
  if (!r.problem.empty()) out += fmt::format("problem:      {}\n", r.problem);
  for (std::size_t i = 0; i < r.items.size(); ++i) {
    const ItemReview& item = r.items[i];
    out += fmt::format("item {}: {} of {} signatures verified\n", i, item.verified.size(),
                       item.threshold);
    out += fmt::format("  signers:    {}\n", Line(item.signers));
    out += fmt::format("  verified:   {}\n", Line(item.verified));
    out += fmt::format("  missing:    {}\n", Line(item.missing));
    if (!item.invalid.empty()) out += fmt::format("  INVALID:    {}\n", Names(item.invalid));
    if (!item.problem.empty()) out += fmt::format("  PROBLEM:    {}\n", item.problem);
  }
  switch (r.next) {
    case Next::kRefuse:
      out += "next: refuse (the file is inconsistent: do not sign it; get a fresh copy)\n";
      break;
    case Next::kSign:
      out += fmt::format("next: sign, by {}\n", Names(r.waiting_for));
      break;
    case Next::kCombine:
      out += fmt::format("next: combine, with the copies signed by {}\n", Names(r.waiting_for));
      break;
    case Next::kWait:
      out += fmt::format("next: wait, until {} ({})\n", r.locked_until, UnixDate(r.locked_until));
      break;
    case Next::kFinalize:
      out += "next: finalize\n";
      break;
  }
  return out;
}

std::string ReviewJSON(const Review& r) {
  nlohmann::json items = nlohmann::json::array();
  for (const ItemReview& item : r.items) {
    items.push_back(
        {{"invalid", List(item.invalid)},
         {"locktime", item.locktime},
         {"missing", List(item.missing)},
         {"problem", item.problem.empty() ? nlohmann::json(nullptr) : nlohmann::json(item.problem)},
         {"signers", List(item.signers)},
         {"threshold", item.threshold},
         {"verified", List(item.verified)}});
  }
  // Null marks the absence of a problem or of a lock to wait for, so a reader need not interpret
  // an empty text or a 0.
  const nlohmann::json doc = {
      {"items", std::move(items)},
      {"lockedUntil", r.next == Next::kWait ? nlohmann::json(r.locked_until) : nullptr},
      {"next", NextText(r.next)},
      {"problem", r.problem.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.problem)},
      {"waitingFor", List(r.waiting_for)}};
  return doc.dump();
}

}  // namespace tev::spendfile
