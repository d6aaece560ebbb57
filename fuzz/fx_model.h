// The spending rules of the secp256k1 feature extension, written out a
// second time for the fuzz oracles, and a pool of fixed test keys.
//
// Every check here is computed from the records alone and from the
// reference computations of fuzz/reference.h (libsecp256k1 and Crypto++
// directly), never through the `Fx`, so a target can compare what the `Fx`
// answers with what the rules say. Results name the error value the rules
// call for (nullptr: the rules are met). Single-threaded use only: the
// signature cache is not locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/reference.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"
#include "tev/vms/secp256k1fx/output_owners.h"

namespace tev::fuzz {

using Sentinel = errors::Sentinel;

// A fixed key: its secret, its compressed public key and its address as
// computed by the reference, and the library's key object for it.
struct PoolKey {
  Bytes32 secret;
  Bytes33 pub;
  ids::ShortID addr;
  std::shared_ptr<const secp256k1::PrivateKey> key;
};

inline constexpr std::size_t kPoolSize = 4;

// Four fixed keys, in ascending order of their addresses.
const std::vector<PoolKey>& KeyPool();

// The position in the pool of the key with address `addr`, or kPoolSize.
std::size_t PoolIndexOf(const ids::ShortID& addr);

// A signature of `hash` by pool key `key`, made by libsecp256k1 (cached).
Bytes65 PoolSign(std::size_t key, const Bytes32& hash);

// The same signature with s replaced by N - s and the recovery id's low bit
// flipped: it recovers the same key.
Bytes65 Malleate(const Bytes65& sig);

// The rules of an owners record: ErrNilOutput, ErrOutputUnspendable,
// ErrOutputUnoptimized, ErrAddrsNotSortedUnique, in this order.
const Sentinel* OwnersRule(const secp256k1fx::OutputOwners* owners);

// True when the indices are strictly ascending.
bool IndicesAscending(std::span<const std::uint32_t> indices);

// The address that `sig` recovers to for `hash`, if any.
std::optional<ids::ShortID> RecoveredAddress(const Bytes32& hash, const Bytes65& sig);

// What checking the credentials must give for records that passed their
// structural checks: the time lock against `unix_time`, the counts, and when
// `bootstrapped`, each signature against the owner address at its index.
const Sentinel* CredentialsRule(std::uint64_t unix_time, const secp256k1fx::OutputOwners& owners,
                                std::span<const std::uint32_t> indices,
                                std::span<const Bytes65> sigs, const Bytes32& tx_hash,
                                bool bootstrapped);

// What a success implies, checked on its own: the owners' and indices'
// rules hold, the time is not before the lock time, the counts agree, and
// (when bootstrapped) each signature recovers to the owner address at its
// index. Stops the run when any of this is false.
void RequireAuthorised(std::string_view what, std::uint64_t unix_time,
                       const secp256k1fx::OutputOwners& owners,
                       std::span<const std::uint32_t> indices, std::span<const Bytes65> sigs,
                       const Bytes32& tx_hash, bool bootstrapped);

// Stops the run unless `err` is what the rules call for: success for
// nullptr, the wrapped sentinel for the errors that carry detail, and
// otherwise exactly the bare sentinel.
void RequireOutcome(std::string_view what, const Error& err, const Sentinel* want);

}  // namespace tev::fuzz
