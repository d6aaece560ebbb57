// SPDX-License-Identifier: MIT
#include "tev/crypto/agent/spend_signing.h"

#include <algorithm>
#include <map>
#include <set>

#include "tev/crypto/hashing/hashing.h"
#include "tev/errors/errorf.h"

namespace tev::agent {

// Lists the agent's keys, hashes the transaction once, then signs the items of a copy, leaving the
// caller's file untouched. The first failed request ends the call, so no partly signed file is
// returned.
Result<SpendSigned> SignSpend(Client& client, const spendfile::SpendFile& file) {
  auto held = client.List();
  if (!held) return std::unexpected(held.error());
  std::set<ids::ShortID> holds;
  for (const KeyInfo& k : *held) holds.insert(k.address);

  SpendSigned out{.file = file};
  const hashing::Hash256 hash = hashing::ComputeHash256Array(file.tx);
  // Reuse across items works because the hash covers the whole transaction; key order also sorts
  // `out.signers`.
  std::map<ids::ShortID, Signature> made;
  for (spendfile::Item& item : out.file.items) {
    bool signed_item = false;
    for (const ids::ShortID& signer : item.Signers()) {
      if (!holds.contains(signer)) continue;
      auto it = made.find(signer);
      if (it == made.end()) {
        auto sig = client.SignHash(signer, hash);
        if (!sig) return std::unexpected(errors::Errorf("{}: {}", signer.String(), sig.error()));
        it = made.emplace(signer, *sig).first;
      }
      // An existing signature is overwritten and not counted as added: re-signing one item with
      // its single signer gives items 1, added 0.
      auto [at, inserted] = item.signatures.insert_or_assign(signer, it->second);
      (void)at;
      out.added += inserted ? 1 : 0;
      signed_item = true;
    }
    out.items += signed_item ? 1 : 0;
  }
  if (made.empty()) {
    return std::unexpected(
        errors::Errorf("{}: the agent holds none of the chosen signers", spendfile::ErrNotASigner));
  }
  for (const auto& [signer, sig] : made) out.signers.push_back(signer);
  return out;
}

}  // namespace tev::agent
