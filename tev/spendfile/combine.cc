// Combine copies of one spend, whatever their order.
#include "tev/spendfile/combine.h"

#include <algorithm>

#include "tev/errors/errorf.h"
#include "tev/spendfile/item_check.h"
#include "tev/vms/secp256k1fx/any_json.h"

namespace tev::spendfile {
namespace {

// The record as its envelope, one text per value.
std::string Envelope(const reflect::Any& value) {
  return secp256k1fx::MarshalAnyJSON(value).value_or(std::string());
}

// Why `b` is not a copy of the spend `a` holds; empty when it is. The
// comparison is symmetric, so the item named does not depend on which copy
// came first.
Error Differs(const SpendFile& a, const SpendFile& b) {
  const std::size_t common = std::min(a.items.size(), b.items.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (Envelope(a.items[i].utxo) != Envelope(b.items[i].utxo)) {
      return errors::Errorf("{}: item {}: the outputs differ", ErrConflict, i);
    }
    if (Envelope(a.items[i].input) != Envelope(b.items[i].input)) {
      return errors::Errorf("{}: item {}: the inputs or operations differ", ErrConflict, i);
    }
  }
  if (a.items.size() != b.items.size()) {
    return errors::Errorf("{}: item {}: present in one copy only", ErrConflict, common);
  }
  if (a.fx != b.fx) {
    return errors::Errorf("{}: extension {} != {}", ErrConflict, FxText(a.fx), FxText(b.fx));
  }
  if (a.tx != b.tx) return errors::Errorf("{}: the transaction bytes differ", ErrConflict);
  return {};
}

}  // namespace

Result<SpendFile> Combine(std::span<const SpendFile> copies) {
  if (copies.empty()) return std::unexpected(Error(ErrNothingToCombine));
  SpendFile out = copies.front();
  for (const SpendFile& copy : copies.subspan(1)) {
    if (Error err = Differs(out, copy)) return std::unexpected(err);
    for (std::size_t i = 0; i < copy.items.size(); ++i) {
      for (const auto& [addr, sig] : copy.items[i].signatures) {
        const auto [at, added] = out.items[i].signatures.emplace(addr, sig);
        if (!added && at->second != sig) {
          return std::unexpected(errors::Errorf("{}: item {}: two different signatures from {}",
                                                ErrConflict, i, addr.String()));
        }
      }
    }
  }
  if (Error err = Check(out)) return std::unexpected(err);
  return out;
}

}  // namespace tev::spendfile
