// SPDX-License-Identifier: MIT
// The spending side of the secp256k1 feature extension: a keychain of
// secp256k1 private keys, indexed by each key's native address (the kind of
// address listed in `OutputOwners`) and by its Ethereum-style address.
//
// `Match` answers which held keys can spend an output now and at which owner
// positions; `Spend` builds the matching input record (`TransferInput` for a
// `TransferOutput`, `Input` for a `MintOutput`) together with the keys that
// must sign it, in the order of the input's signature indices, and `Sign`
// turns those keys into the credential that goes with the input. The keychain
// keeps the key objects it was given (it never copies them) and returns those
// same objects. It only grows: a key whose native address is already held is
// ignored, and nothing is ever removed.
//
// Errors: `errCantSpend` when the output cannot be spent by the held keys at
// the given time, `ErrNilOutput` for a reference of a spendable kind that
// refers to no record, and a fresh "can't spend UTXO because it is unexpected
// type ..." error for any other value. Nothing here throws.
//
// `PrefixedString` and `String` print the secret keys in hexadecimal; they do
// so only when called and nothing in the library calls them or logs them.
//
// Thread safety: no lock. Reading operations may run together; `Add` and
// `New` must not run at the same time as any other operation on the same
// keychain.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tev/common/address.h"
#include "tev/crypto/secp256k1/eth_address.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"
#include "tev/math/set/set.h"
#include "tev/reflect/any.h"
#include "tev/utils/crypto/keychain/signer.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/vm.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1fx {

inline constinit const errors::Sentinel errCantSpend{"unable to spend this UTXO"};
// `Sign` was given a null key.
inline constinit const errors::Sentinel errNilSigningKey{"nil signing key"};

// A reference to a held key. The keychain shares the caller's key object.
using KeyRef = std::shared_ptr<const secp256k1::PrivateKey>;

// A signer bound to one held key.
class tevSigner final : public keychain::Signer {
 public:
  explicit tevSigner(KeyRef held) : key(std::move(held)) {}

  // The native address of the bound key, recomputed at each call.
  ids::ShortID Address() const override;
  // A 65-byte recoverable signature over the SHA-256 digest of `message`:
  // the signature that verification recovers against for a transaction's
  // unsigned bytes.
  Result<std::vector<std::uint8_t>> Sign(std::span<const std::uint8_t> message) const override;
  // A 65-byte recoverable signature over the 32-byte `hash` itself.
  Result<std::vector<std::uint8_t>> SignHash(std::span<const std::uint8_t> hash) const override;
  // The 20 bytes of `Address()`.
  std::vector<std::uint8_t> AddressBytes() const;

 private:
  KeyRef key;
};

// What `Match` found: the owner positions of the chosen keys (strictly
// ascending), the keys in the same order, and whether they reach the
// threshold.
struct MatchResult {
  std::vector<std::uint32_t> sigs;
  std::vector<KeyRef> keys;
  bool ok = false;
};

// What `Spend` built: the new input record, held and owned by `input`
// (a `*TransferInput` or a `*Input`), and the keys that must sign it.
struct Spent {
  reflect::Any input;
  std::vector<KeyRef> keys;
};

class Keychain {
  // Tests read the private indexes through it.
  friend struct KeychainPeer;

 private:
  // Native address of each held key -> its position in `Keys`.
  std::unordered_map<ids::ShortID, int> tevAddrToKeyIndex;
  // Ethereum-style address of each held key -> its position in `Keys`.
  std::unordered_map<common::Address, int> ethAddrToKeyIndex;

 public:
  // Native addresses of all held keys.
  set::Set<ids::ShortID> Addrs;
  // Ethereum-style addresses of all held keys.
  set::Set<common::Address> EthAddrs;
  // The held keys, in the order they were added.
  std::vector<KeyRef> Keys;

  // Adds `key` unless a key with the same native address is already held (the
  // first one stays). A null reference is ignored.
  void Add(KeyRef key);

  // Generates a new key, adds it and returns it. On a generator error the
  // keychain is unchanged and the error is returned as it came.
  Result<KeyRef> New();

  // A signer for the key held for `id`, and whether one is held.
  std::pair<std::unique_ptr<keychain::Signer>, bool> Get(const ids::ShortID& id) const;

  // The set of native addresses itself.
  const set::Set<ids::ShortID>& Addresses() const { return Addrs; }

  // Chooses, once `time` has reached the owners' lock time, the first
  // `Threshold` owner positions whose address is held, in owner order. With
  // too few held addresses the partial choice comes back with ok false; before
  // the lock time nothing is chosen.
  MatchResult Match(const OutputOwners& owners, std::uint64_t time) const;

  // Builds the input that spends `out`, a reference to a `TransferOutput` or
  // a `MintOutput`, at `time`, with the keys that must sign it.
  Result<Spent> Spend(const reflect::Any& out, std::uint64_t time) const;

  // One line per held key: `prefix`, "Key[", the zero-padded position, "]: Key: ",
  // the key's 32 bytes as "0x" + lowercase hex, " Address: ", its native
  // address; lines separated by "\n", none after the last.
  std::string PrefixedString(std::string_view prefix) const;
  std::string String() const { return PrefixedString(""); }

 private:
  // The key held for `id`, looked up by native address only.
  std::pair<KeyRef, bool> get(const ids::ShortID& id) const;
};

// The credential for an input built by `Keychain::Spend` (or `Match`): one
// 65-byte recoverable signature over the SHA-256 digest of `tx`'s unsigned
// bytes per key, in the order of `keys`, which is the order of the input's
// signature indices. A null key or a signing failure is returned as an error
// and no credential is made.
Result<Credential> Sign(const UnsignedTx& tx, std::span<const KeyRef> keys);

// A new keychain holding the given keys, added in the given order.
std::unique_ptr<Keychain> NewKeychain(std::span<const KeyRef> keys);

template <class... Keys>
  requires(std::convertible_to<Keys, KeyRef> && ...)
std::unique_ptr<Keychain> NewKeychain(Keys&&... keys) {
  const std::vector<KeyRef> list{KeyRef(std::forward<Keys>(keys))...};
  return NewKeychain(std::span<const KeyRef>(list));
}

}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
