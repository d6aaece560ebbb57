/*
 * Takes a transaction with several signers from its creation to its credentials. `Create` turns
 * outputs and chosen signers into items whose inputs name the signers by index, `Sign` adds
 * signatures over the transaction's hash, `Merge` joins two copies, and `Finalize` yields one
 * credential per item. `CheckItem` holds the rules for one item; `Check` applies them to a whole
 * file, and both `Create` and `Finalize` go through it. An item's signers are not stored but
 * derived from its owners and signature indices, so checking, signing and status all depend on
 * those two records.
 */
#include "tev/spendfile/spend_file.h"

#include "tev/spendfile/item_check.h"

#include <array>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/errors/errorf.h"
#include "tev/spendfile/combine.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/any_json.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::spendfile {
namespace {

namespace sfx = secp256k1fx;
namespace pfx = propertyfx;

// The result points into the record `utxo` refers to and must not outlive it. Null means the
// extension does not spend this kind, which `CheckItem` and `Create` report as `ErrItemKinds`.
const sfx::OutputOwners* OwnersOf(Fx fx, const reflect::Any& utxo) {
  if (fx == Fx::kSecp256k1) {
    if (const auto* o = RecordOf<sfx::TransferOutput>(utxo)) return o;
    if (const auto* o = RecordOf<sfx::MintOutput>(utxo)) return o;
    return nullptr;
  }
  if (const auto* o = RecordOf<pfx::MintOutput>(utxo)) return o;
  if (const auto* o = RecordOf<pfx::OwnedOutput>(utxo)) return o;
  return nullptr;
}

// The signature indices of the input or operation that fits `utxo`; null
// when it does not fit.
const sfx::Input* InputFor(Fx fx, const reflect::Any& utxo, const reflect::Any& input) {
  // The output's kind decides which input is allowed: a transfer input for a transfer output, the
  // same extension's mint operation for a mint output, a burn operation for an owned output. A
  // wrong pairing gives null even when each record is well formed alone.
  if (fx == Fx::kSecp256k1) {
    if (RecordOf<sfx::TransferOutput>(utxo) != nullptr) return RecordOf<sfx::TransferInput>(input);
    if (RecordOf<sfx::MintOutput>(utxo) != nullptr) {
      const auto* op = RecordOf<sfx::MintOperation>(input);
      return op != nullptr ? &op->MintInput : nullptr;
    }
    return nullptr;
  }
  if (RecordOf<pfx::MintOutput>(utxo) != nullptr) {
    const auto* op = RecordOf<pfx::MintOperation>(input);
    return op != nullptr ? &op->MintInput : nullptr;
  }
  if (RecordOf<pfx::OwnedOutput>(utxo) != nullptr) return RecordOf<pfx::BurnOperation>(input);
  return nullptr;
}

// The structural check of the record `value` refers to.
Error VerifyRecord(const reflect::Any& value) {
  if (const auto* r = RecordOf<sfx::TransferOutput>(value)) return r->Verify();
  if (const auto* r = RecordOf<sfx::MintOutput>(value)) return r->Verify();
  if (const auto* r = RecordOf<sfx::TransferInput>(value)) return r->Verify();
  if (const auto* r = RecordOf<sfx::MintOperation>(value)) return r->Verify();
  if (const auto* r = RecordOf<pfx::MintOutput>(value)) return r->Verify();
  if (const auto* r = RecordOf<pfx::OwnedOutput>(value)) return r->Verify();
  if (const auto* r = RecordOf<pfx::MintOperation>(value)) return r->Verify();
  if (const auto* r = RecordOf<pfx::BurnOperation>(value)) return r->Verify();
  // Unlike `CheckRecord`, an unknown kind is refused. `CheckItem` does not get this far, because
  // `OwnersOf` and `InputFor` accept only kinds tested above.
  return errors::New("not a record of a spend");
}

std::string Name(const ids::ShortID& addr) { return addr.String(); }

}  // namespace

std::string Names(std::span<const ids::ShortID> addrs) {
  std::string out;
  for (const ids::ShortID& a : addrs) {
    if (!out.empty()) out += ", ";
    out += Name(a);
  }
  return out;
}

namespace {

// "item <i>: <err>".
Error AtItem(std::size_t i, const Error& err) { return errors::Errorf("item {}: {}", i, err); }

Result<ids::ShortID> Recover(std::span<const std::uint8_t> hash, const Signature& sig) {
  auto pub = secp256k1::RecoverPublicKeyFromHash(hash, sig);
  if (!pub) return std::unexpected(pub.error());
  return (*pub)->Address();
}

}  // namespace

// Checks go from kinds to records, amount, indices, listed signers and last the signatures, and
// the first refusal is returned. A chosen signer without a signature is no error here, so unsigned
// and partly signed files can pass.
Error CheckItem(Fx fx, std::span<const std::uint8_t> hash, const Item& item,
                const std::vector<ids::ShortID>* listed) {
  const sfx::OutputOwners* owners = OwnersOf(fx, item.utxo);
  if (owners == nullptr) {
    return errors::Errorf("{}: {} is not spent by the {} extension", ErrItemKinds,
                          sfx::RecordKindName(item.utxo), FxText(fx));
  }
  const sfx::Input* in = InputFor(fx, item.utxo, item.input);
  if (in == nullptr) {
    return errors::Errorf("{}: a {} does not spend a {}", ErrItemKinds,
                          sfx::RecordKindName(item.input), sfx::RecordKindName(item.utxo));
  }
  if (Error err = VerifyRecord(item.utxo)) return errors::Errorf("utxo: {}", err);
  if (Error err = VerifyRecord(item.input)) return errors::Errorf("input: {}", err);
  if (const auto* out = RecordOf<sfx::TransferOutput>(item.utxo)) {
    // `InputFor` has already paired the transfer output with a transfer input, so `transfer` is
    // not null; this test must stay after that one.
    const auto* transfer = RecordOf<sfx::TransferInput>(item.input);
    if (transfer->Amt != out->Amt) {
      return errors::Errorf("{}: input {} != output {}", ErrAmountMismatch, transfer->Amt,
                            out->Amt);
    }
  }
  // The count must match exactly: with threshold 2, three indices are refused just like one.
  if (in->SigIndices.size() != owners->Threshold) {
    return errors::Errorf("{}: {} indices, threshold {}", ErrThresholdMismatch,
                          in->SigIndices.size(), owners->Threshold);
  }
  // Must come before `Signers()`, which silently skips an index past the owners and would return a
  // shorter list.
  for (const std::uint32_t index : in->SigIndices) {
    if (index >= owners->Addrs.size()) {
      return errors::Errorf("{}: index {}, {} addresses", ErrIndexOutOfRange, index,
                            owners->Addrs.size());
    }
  }
  const std::vector<ids::ShortID> signers = item.Signers();
  // Vectors compare in order, so the right addresses listed in another order than the indices give
  // are refused too.
  if (listed != nullptr && *listed != signers) {
    return errors::Errorf("{}: listed {}, indices name {}", ErrSignersMismatch, Names(*listed),
                          Names(signers));
  }
  for (const auto& [addr, sig] : item.signatures) {
    if (std::ranges::find(signers, addr) == signers.end()) {
      return errors::Errorf("{}: {} (chosen: {})", ErrNotChosenSigner, Name(addr), Names(signers));
    }
    auto recovered = Recover(hash, sig);
    if (!recovered) {
      return errors::Errorf("{}: filed under {}: {}", ErrSignatureMismatch, Name(addr),
                            recovered.error());
    }
    if (*recovered != addr) {
      // What it recovers to over these bytes is nobody's address when the
      // transaction changed: name only the signer it is filed under.
      return errors::Errorf(
          "{}: filed under {}, over this transaction it is not theirs (the transaction or "
          "the signature was changed)",
          ErrSignatureMismatch, Name(addr));
    }
  }
  return {};
}

namespace {

// A new `T` copied from `record`, owned by the result.
template <class T>
reflect::Any Copy(const T& record) {
  return reflect::Any::Owned(std::make_shared<T>(record));
}

}  // namespace

std::string_view FxText(Fx fx) { return kFxNames[fx == Fx::kProperty ? 1 : 0]; }

std::optional<Fx> ParseFx(std::string_view text) {
  if (text == kFxNames[0]) return Fx::kSecp256k1;
  if (text == kFxNames[1]) return Fx::kProperty;
  return std::nullopt;
}

// An item does not know its file's extension, so both are tried. The static fallback gives the
// reference something to refer to when neither spends `utxo`.
const secp256k1fx::OutputOwners& Item::Owners() const {
  static const secp256k1fx::OutputOwners kNone;
  for (const Fx fx : {Fx::kSecp256k1, Fx::kProperty}) {
    if (const auto* owners = OwnersOf(fx, utxo)) return *owners;
  }
  return kNone;
}

// An input that does not fit `utxo` gives the fallback too, so `Signers()` comes out empty instead
// of failing.
const secp256k1fx::Input& Item::SigInput() const {
  static const secp256k1fx::Input kNone;
  for (const Fx fx : {Fx::kSecp256k1, Fx::kProperty}) {
    if (const auto* in = InputFor(fx, utxo, input)) return *in;
  }
  return kNone;
}

std::vector<ids::ShortID> Item::Signers() const {
  const secp256k1fx::OutputOwners& owners = Owners();
  std::vector<ids::ShortID> out;
  for (const std::uint32_t index : SigInput().SigIndices) {
    // Owners A, B, C with indices 0 and 2 give A, C, in index order. The bound matters because
    // `Status` and `Sign` call this without checking the item first.
    if (index < owners.Addrs.size()) out.push_back(owners.Addrs[index]);
  }
  return out;
}

Error Check(const SpendFile& file) {
  if (file.items.empty()) return Error(ErrNoItems);
  const std::vector<std::uint8_t> hash = hashing::ComputeHash256(file.tx);
  for (std::size_t i = 0; i < file.items.size(); ++i) {
    if (Error err = CheckItem(file.fx, hash, file.items[i], nullptr)) return AtItem(i, err);
  }
  return {};
}

// For each output the chosen signers must fill the threshold exactly; too few or too many is an
// error, not a silent choice. The finished file then has to pass `Check`.
Result<SpendFile> Create(Fx fx, std::span<const std::uint8_t> tx, std::span<const Spending> spends,
                         std::span<const ids::ShortID> signers) {
  SpendFile file{.fx = fx, .tx = {tx.begin(), tx.end()}, .items = {}};
  const std::set<ids::ShortID> chosen(signers.begin(), signers.end());
  std::set<ids::ShortID> owned;  // the chosen signers that own an output
  for (std::size_t i = 0; i < spends.size(); ++i) {
    const Spending& spend = spends[i];
    const sfx::OutputOwners* owners = OwnersOf(fx, spend.utxo);
    if (owners == nullptr) {
      return std::unexpected(
          AtItem(i, errors::Errorf("{}: {} is not spent by the {} extension", ErrItemKinds,
                                   sfx::RecordKindName(spend.utxo), FxText(fx))));
    }
    // The keychain's rule: the first `Threshold` owner positions held.
    std::vector<std::uint32_t> indices;
    // Owners A, B, C with threshold 2 and A, C chosen give indices 0 and 2. Walking upwards keeps
    // the indices ascending and unique.
    for (std::uint32_t at = 0; at < owners->Addrs.size() && indices.size() < owners->Threshold;
         ++at) {
      if (chosen.contains(owners->Addrs[at])) indices.push_back(at);
    }
    if (indices.size() < owners->Threshold) {
      return std::unexpected(
          AtItem(i, errors::Errorf("{}: {} of the chosen signers own the output, threshold {}",
                                   ErrTooFewSigners, indices.size(), owners->Threshold)));
    }
    // The loop above stops at the threshold, so a surplus shows only in a second walk over the
    // owners: with A, B and C all chosen and threshold 2, `indices` holds 0 and 1 but `owning`
    // holds three, and the output is refused.
    std::vector<ids::ShortID> owning;
    for (const ids::ShortID& addr : owners->Addrs) {
      if (chosen.contains(addr)) {
        owning.push_back(addr);
        owned.insert(addr);
      }
    }
    if (owning.size() > owners->Threshold) {
      return std::unexpected(
          AtItem(i, errors::Errorf("{}: {} own the output, threshold {}", ErrTooManySigners,
                                   Names(owning), owners->Threshold)));
    }

    Item item{.utxo = {}, .input = {}, .signatures = {}};
    const auto needs_operation = [&] {
      return AtItem(i,
                    errors::Errorf("{}: {}", ErrNeedsOperation, sfx::RecordKindName(spend.utxo)));
    };
    if (const auto* out = RecordOf<sfx::TransferOutput>(spend.utxo)) {
      item.utxo = Copy(*out);
      // Copying the amount from the output satisfies the comparison in `CheckItem`;
      // `spend.operation` is not read for this kind.
      item.input = Copy(sfx::TransferInput{{.SigIndices = indices}, out->Amt});
    } else if (const auto* mint = RecordOf<sfx::MintOutput>(spend.utxo)) {
      const auto* op = RecordOf<sfx::MintOperation>(spend.operation);
      if (op == nullptr) return std::unexpected(needs_operation());
      // A copy is filled, so the caller's operation stays as it was; any indices it carried are
      // replaced by those chosen above.
      sfx::MintOperation filled = *op;
      filled.MintInput.SigIndices = indices;
      item.utxo = Copy(*mint);
      item.input = Copy(filled);
    } else if (const auto* pmint = RecordOf<pfx::MintOutput>(spend.utxo)) {
      const auto* op = RecordOf<pfx::MintOperation>(spend.operation);
      if (op == nullptr) return std::unexpected(needs_operation());
      pfx::MintOperation filled = *op;
      filled.MintInput.SigIndices = indices;
      item.utxo = Copy(*pmint);
      item.input = Copy(filled);
    } else if (const auto* owned = RecordOf<pfx::OwnedOutput>(spend.utxo)) {
      item.utxo = Copy(*owned);
      item.input = Copy(pfx::BurnOperation{{.SigIndices = indices}});
    }
    file.items.push_back(std::move(item));
  }
  std::vector<ids::ShortID> strangers;
  // `set_difference` needs both ranges sorted, which `std::set` provides.
  std::ranges::set_difference(chosen, owned, std::back_inserter(strangers));
  // Without spends, each chosen signer would count as a stranger; skipping the test lets `Check`
  // report `ErrNoItems` instead.
  if (!strangers.empty() && !spends.empty()) {
    return std::unexpected(errors::Errorf("{}: {}", ErrSignerNotOwner, Names(strangers)));
  }
  if (Error err = Check(file)) return std::unexpected(err);
  return file;
}

Result<Signed> Sign(const SpendFile& file, const secp256k1::PrivateKey& key) {
  secp256k1::KeySigner signer(key);
  return Sign(file, signer);
}

Result<Signed> Sign(const SpendFile& file, secp256k1::Signer& signer) {
  const ids::ShortID addr = signer.Address();
  Signed out{.file = file, .items = 0};
  std::optional<Signature> sig;
  for (Item& item : out.file.items) {
    const std::vector<ids::ShortID> signers = item.Signers();
    if (std::ranges::find(signers, addr) == signers.end()) continue;
    // Items share one transaction hash, so the signature is made at first need and reused. The
    // signer is asked at most once, and not at all when its address was not chosen.
    if (!sig) {
      auto made = signer.SignHash(hashing::ComputeHash256Array(file.tx));
      if (!made) return std::unexpected(made.error());
      sig = *made;
    }
    // `second` is true only for a new entry. An address chosen for three items, one of them signed
    // before, ends with `items` 3 and `added` 2, its old signature replaced.
    if (item.signatures.insert_or_assign(addr, *sig).second) ++out.added;
    ++out.items;
  }
  // An address that owns an output but was not chosen is told which items it owns and who was
  // chosen there; one that owns nothing gets the shorter message.
  if (out.items == 0) {
    std::vector<std::string> owned;
    for (std::size_t i = 0; i < file.items.size(); ++i) {
      const Item& item = file.items[i];
      if (std::ranges::find(item.Owners().Addrs, addr) != item.Owners().Addrs.end()) {
        owned.push_back(fmt::format("item {} (chosen: {})", i, Names(item.Signers())));
      }
    }
    if (owned.empty()) {
      return std::unexpected(
          errors::Errorf("{}: {} owns none of the outputs", ErrNotASigner, Name(addr)));
    }
    return std::unexpected(errors::Errorf("{}: {} owns {}, but was not chosen to sign",
                                          ErrNotASigner, Name(addr), fmt::join(owned, ", ")));
  }
  return out;
}

Result<SpendFile> Merge(const SpendFile& a, const SpendFile& b) {
  const std::array<SpendFile, 2> copies = {a, b};
  return Combine(copies);
}

// Only presence counts: a signature that does not recover to its signer still lands in `present`.
// `Finalize` therefore runs `Check` before relying on this.
std::vector<ItemStatus> Status(const SpendFile& file) {
  std::vector<ItemStatus> out;
  out.reserve(file.items.size());
  for (const Item& item : file.items) {
    ItemStatus status{.threshold = item.Owners().Threshold,
                      .signers = item.Signers(),
                      .present = {},
                      .missing = {}};
    for (const ids::ShortID& signer : status.signers) {
      (item.signatures.contains(signer) ? status.present : status.missing).push_back(signer);
    }
    out.push_back(std::move(status));
  }
  return out;
}

Result<std::vector<Finalized>> Finalize(const SpendFile& file) {
  if (Error err = Check(file)) return std::unexpected(err);
  std::vector<std::string> missing;
  const std::vector<ItemStatus> status = Status(file);
  for (std::size_t i = 0; i < status.size(); ++i) {
    // Gaps are collected over the items before failing, so one error names them together, as in
    // "item 0: A; item 2: B, C".
    if (!status[i].missing.empty()) {
      missing.push_back(fmt::format("item {}: {}", i, Names(status[i].missing)));
    }
  }
  if (!missing.empty()) {
    return std::unexpected(errors::Errorf("{}: {}", ErrIncomplete, fmt::join(missing, "; ")));
  }
  std::vector<Finalized> out;
  out.reserve(file.items.size());
  for (const Item& item : file.items) {
    // Signatures are added in the order of `SigIndices`, so each one's position matches the index
    // that names its owner. `at` finds an entry for each signer because files with missing
    // signatures were turned away above.
    sfx::Credential cred;
    for (const ids::ShortID& signer : item.Signers())
      cred.Sigs.push_back(item.signatures.at(signer));
    // The property extension wraps the same signatures in its own credential type, so the kind
    // must follow `file.fx`.
    reflect::Any credential = file.fx == Fx::kProperty ? Copy(pfx::Credential{cred}) : Copy(cred);
    out.push_back({.input = item.input, .credential = std::move(credential)});
  }
  return out;
}

}  // namespace tev::spendfile
