/*
 * Implements the checks, comparisons and JSON form of `OutputOwners`. `MarshalJSON` builds on
 * `Fields`, which turns each address into text with the help of `ctx`. Verification never reorders
 * anything: a caller with unsorted addresses has to call `Sort` first, and duplicates still fail
 * after that.
 */
#include "tev/vms/secp256k1fx/output_owners.h"

#include <algorithm>
#include <map>
#include <span>

#include "tev/reflect/json.h"
#include "tev/utils/sorting.h"
#include "tev/vms/secp256k1fx/format_address.h"

namespace tev::secp256k1fx {

Error OutputOwners::Verify() const {
  // The count is taken as an unsigned 32-bit number, like the threshold.
  if (static_cast<std::uint32_t>(Addrs.size()) < Threshold) return ErrOutputUnspendable;
  // With threshold 0 an empty list is the only accepted one.
  if (Threshold == 0 && !Addrs.empty()) return ErrOutputUnoptimized;
  if (!utils::IsSortedAndUnique(Addrs)) {
    return ErrAddrsNotSortedUnique;
  }
  return {};
}

bool Equals(const OutputOwners* a, const OutputOwners* b) {
  // Also covers two null pointers, so the next line only sees a single null.
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  // `ctx` is left out, since it only affects how addresses are written.
  return a->Locktime == b->Locktime && a->Threshold == b->Threshold && a->Addrs == b->Addrs;
}

bool OutputOwners::Equals(const OutputOwners* other) const {
  return secp256k1fx::Equals(this, other);
}

std::vector<std::vector<std::uint8_t>> OutputOwners::Addresses() const {
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(Addrs.size());
  for (const ids::ShortID& addr : Addrs) out.emplace_back(addr.begin(), addr.end());
  return out;
}

void OutputOwners::Sort() {
  // Sorts in place and keeps duplicates.
  std::sort(Addrs.begin(), Addrs.end(),
            [](const ids::ShortID& a, const ids::ShortID& b) { return a.Compare(b) < 0; });
}

Result<JSONMembers> OutputOwners::Fields() const {
  std::vector<std::string> addresses;
  addresses.reserve(Addrs.size());
  for (const ids::ShortID& addr : Addrs) addresses.push_back(formatAddress(ctx, addr));
  JSONMembers members;
  members.reserve(3);
  members.emplace_back("addresses", reflect::Any::Of(std::move(addresses)));
  members.emplace_back("locktime", reflect::Any::Of(Locktime));
  members.emplace_back("threshold", reflect::Any::Of(Threshold));
  return members;
}

Result<std::string> OutputOwners::MarshalJSON() const {
  Result<JSONMembers> fields = Fields();
  if (!fields.has_value()) return std::unexpected(fields.error());
  // The map orders the keys by name, whatever order `Fields` used.
  return reflect::MarshalJSON(std::map<std::string, reflect::Any>(fields->begin(), fields->end()));
}

}  // namespace tev::secp256k1fx
