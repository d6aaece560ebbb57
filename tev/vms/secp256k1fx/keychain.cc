/*
 * Holds private keys, finds them by address and uses them to build and sign spends. `Add` records
 * a key in the list, both address maps and both address sets; the maps store positions in `Keys`,
 * so reordering or erasing entries there would make lookups return the wrong key. To spend,
 * `Spend` recognises the output's kind, `Match` looks up its owners through `get`, and the chosen
 * positions become the input's signature indices. The keys come back in that same order and must
 * be passed to the free function `Sign` unchanged, so that each signature lines up with its index.
 */
#include "tev/vms/secp256k1fx/keychain.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include <fmt/format.h>

#include "tev/utils/formatting/encoding.h"
#include "tev/utils/secret.h"
#include "tev/utils/wipe.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::secp256k1fx {
namespace {

// The width of the zero-padded index field: what `IntFormat` gives for the
// largest index, read back from its "%0<width>d" text.
int IndexWidth(std::int64_t max_index) {
  const std::string format = formatting::IntFormat(max_index);
  int width = 1;
  // For "%02d" the digits between "%0" and the final "d" are "2", giving width 2. A text of
  // another shape leaves the width at 1.
  if (format.size() > 3 && format.starts_with("%0") && format.ends_with('d')) {
    const char* first = format.data() + 2;
    const char* last = format.data() + format.size() - 1;
    int parsed = 0;
    if (auto [end, ec] = std::from_chars(first, last, parsed); ec == std::errc() && end == last) {
      width = parsed;
    }
  }
  return std::max(width, 1);
}

}  // namespace

// The bound key must not be null. `Get` meets this because `Add` drops null keys, so a found key
// is a real one.
ids::ShortID tevSigner::Address() const { return key->PublicKey().Address(); }

Result<std::vector<std::uint8_t>> tevSigner::Sign(std::span<const std::uint8_t> message) const {
  auto sig = key->Sign(message);
  if (!sig) return std::unexpected(sig.error());
  return std::vector<std::uint8_t>(sig->begin(), sig->end());
}

Result<std::vector<std::uint8_t>> tevSigner::SignHash(std::span<const std::uint8_t> hash) const {
  auto sig = key->SignHash(hash);
  if (!sig) return std::unexpected(sig.error());
  return std::vector<std::uint8_t>(sig->begin(), sig->end());
}

std::vector<std::uint8_t> tevSigner::AddressBytes() const { return Address().Bytes(); }

void Keychain::Add(KeyRef key) {
  if (key == nullptr) return;
  const secp256k1::PublicKey public_key = key->PublicKey();
  const ids::ShortID addr = public_key.Address();
  // Tested before anything is changed, so a repeated key leaves the list, maps and sets as they
  // were.
  if (tevAddrToKeyIndex.contains(addr)) return;
  // Taken before the key is appended, so it equals the position the key is about to get: 0 for the
  // first one.
  const int index = static_cast<int>(Keys.size());
  tevAddrToKeyIndex.emplace(addr, index);
  const common::Address eth_addr = secp256k1::PubkeyToAddress(public_key);
  ethAddrToKeyIndex.emplace(eth_addr, index);
  Keys.push_back(std::move(key));
  Addrs.Add(addr);
  EthAddrs.Add(eth_addr);
}

Result<KeyRef> Keychain::New() {
  auto key = secp256k1::NewPrivateKey();
  if (!key) return std::unexpected(key.error());
  auto ref = std::make_shared<const secp256k1::PrivateKey>(std::move(*key));
  // `Add` receives a copy of the reference, so the caller and the keychain share one key object.
  Add(ref);
  return ref;
}

std::pair<KeyRef, bool> Keychain::get(const ids::ShortID& id) const {
  const auto it = tevAddrToKeyIndex.find(id);
  if (it == tevAddrToKeyIndex.end()) return {nullptr, false};
  // Hands out a further shared reference, which keeps the key alive even after the keychain is
  // destroyed.
  return {Keys[static_cast<std::size_t>(it->second)], true};
}

std::pair<std::unique_ptr<keychain::Signer>, bool> Keychain::Get(const ids::ShortID& id) const {
  auto [key, found] = get(id);
  if (!found) return {nullptr, false};
  return {std::make_unique<tevSigner>(std::move(key)), true};
}

MatchResult Keychain::Match(const OutputOwners& owners, std::uint64_t time) const {
  MatchResult result;
  // The lock time itself already counts as unlocked: with `Locktime` 100, time 99 returns here
  // with `ok` false and time 100 goes on.
  if (time < owners.Locktime) return result;
  // No more entries than there are owner addresses can be chosen, so a huge
  // threshold does not reserve memory for entries that can never exist.
  const std::size_t room = std::min<std::size_t>(owners.Threshold, owners.Addrs.size());
  result.sigs.reserve(room);
  result.keys.reserve(room);
  const auto num_addrs = static_cast<std::uint32_t>(owners.Addrs.size());
  // With `Threshold` 2, owners A, B, C and keys for A and C, the loop takes 0, skips 1 and takes
  // 2, so `sigs` is {0, 2}. Walking upwards gives the strictly ascending indices that
  // `Input::Verify` demands, and stopping at the threshold avoids surplus signatures.
  for (std::uint32_t i = 0;
       i < num_addrs && static_cast<std::uint32_t>(result.keys.size()) < owners.Threshold; ++i) {
    auto [key, found] = get(owners.Addrs[i]);
    if (!found) continue;
    result.sigs.push_back(i);
    result.keys.push_back(std::move(key));
  }
  // A threshold of 0 chooses no key and still gives true once the lock time is reached.
  result.ok = static_cast<std::uint32_t>(result.keys.size()) == owners.Threshold;
  return result;
}

Result<Spent> Keychain::Spend(const reflect::Any& out, std::uint64_t time) const {
  // Two levels are checked: the outer result says whether `out` is of this kind, the inner pointer
  // whether it refers to a record at all.
  if (const auto transfer = out.As<TransferOutput>()) {
    const TransferOutput* output = *transfer;
    if (output == nullptr) return std::unexpected(Error(ErrNilOutput));
    auto [sigs, keys, ok] = Match(*output, time);
    // A partial choice is discarded here, and a locked output gives the same error as missing
    // keys.
    if (!ok) return std::unexpected(Error(errCantSpend));
    auto input = std::make_shared<TransferInput>();
    // The input repeats the output's full amount; the mint branch below has no amount to carry
    // over.
    input->Amt = output->Amt;
    input->SigIndices = std::move(sigs);
    return Spent{reflect::Any::Owned(std::move(input)), std::move(keys)};
  }
  if (const auto mint = out.As<MintOutput>()) {
    const MintOutput* output = *mint;
    if (output == nullptr) return std::unexpected(Error(ErrNilOutput));
    auto [sigs, keys, ok] = Match(*output, time);
    if (!ok) return std::unexpected(Error(errCantSpend));
    auto input = std::make_shared<Input>();
    input->SigIndices = std::move(sigs);
    return Spent{reflect::Any::Owned(std::move(input)), std::move(keys)};
  }
  // A reference without a type has no name to print, so it is tested before being dereferenced.
  const std::string_view type_name = out.type() == nullptr ? "<nil>" : out.type()->name;
  return std::unexpected(
      errors::New(fmt::format("can't spend UTXO because it is unexpected type {}", type_name)));
}

std::string Keychain::PrefixedString(std::string_view prefix) const {
  // The cast comes before the subtraction so that an empty keychain gives -1 and not a huge
  // unsigned number; the loop then prints nothing.
  const int width = IndexWidth(static_cast<std::int64_t>(Keys.size()) - 1);
  // The listing holds every key's text: it is built in a buffer that wipes
  // what it releases as it grows, and each key's text is wiped after use.
  utils::Secret<char> listing;
  for (std::size_t i = 0; i < Keys.size(); ++i) {
    const KeyRef& key = Keys[i];
    // `HexNC` cannot fail for a 32-byte key.
    std::string key_text = formatting::Encode(formatting::HexNC, key->Bytes()).value_or("");
    // The nested braces take the width from the argument after `i`, so index 3 at width 2 prints
    // as 03.
    fmt::format_to(std::back_inserter(listing), "{}Key[{:0{}d}]: Key: {} Address: {}\n", prefix, i,
                   width, key_text, key->Address().String());
    utils::WipeString(key_text);
  }
  // Each line ends in a newline, so only the last one is removed; the empty test guards `back()`
  // when no key is held.
  if (!listing.empty() && listing.back() == '\n') listing.pop_back();
  return std::string(listing.view());
}

std::unique_ptr<Keychain> NewKeychain(std::span<const KeyRef> keys) {
  auto kc = std::make_unique<Keychain>();
  // Nulls and repeated keys are dropped by `Add`, so the result can hold fewer keys than were
  // given.
  for (const KeyRef& key : keys) kc->Add(key);
  return kc;
}

Result<Credential> Sign(const UnsignedTx& tx, std::span<const KeyRef> keys) {
  Credential cred;
  cred.Sigs.reserve(keys.size());
  // Repeated keys are not merged: each entry yields its own signature, so on success `Sigs` is
  // exactly as long as `keys`.
  for (const KeyRef& key : keys) {
    if (key == nullptr) return std::unexpected(Error(errNilSigningKey));
    auto sig = key->Sign(tx.Bytes());
    if (!sig) return std::unexpected(sig.error());
    cred.Sigs.push_back(*sig);
  }
  return cred;
}

}  // namespace tev::secp256k1fx
