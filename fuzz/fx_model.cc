/*
 * Supplies test signatures and judges the results of the `Fx` by a second reading of its rules.
 * `KeyPool` is built once, and `PoolSign` and `Malleate` make signatures from it. `OwnersRule` and
 * `CredentialsRule` return the address of the sentinel for the first broken rule, which
 * `RequireOutcome` compares with the actual error. `RequireAuthorised` checks an accepted call
 * separately, without `CredentialsRule`, so a slip in the order of the rules cannot hide a wrong
 * acceptance.
 */
#include "fuzz/fx_model.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "fuzz/fuzz_check.h"
#include "tev/crypto/secp256k1/binding.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/fx.h"

namespace tev::fuzz {
namespace {

std::vector<PoolKey> MakePool() {
  std::vector<PoolKey> pool;
  for (std::size_t i = 0; i < kPoolSize; ++i) {
    // The seed depends on the index alone, so each run gets the same keys and a saved input
    // replays the same way.
    const std::string seed = "tevfx fuzz key " + std::to_string(i);
    PoolKey k;
    k.secret = RefSha256(AsBytes(seed));
    const auto pub = RefPublicKey(k.secret);
    Require(pub.has_value(), "pool: a fixed secret is not a valid key");
    k.pub = *pub;
    const Bytes20 addr = RefAddress(k.pub);
    std::ranges::copy(addr, k.addr.begin());
    auto made = secp256k1::ToPrivateKey(k.secret);
    Require(made.has_value(), "pool: the library refuses a fixed secret");
    k.key = std::make_shared<const secp256k1::PrivateKey>(*std::move(made));
    pool.push_back(std::move(k));
  }
  // After sorting, a key's position no longer matches the number in its seed. Pool positions are
  // positions in address order.
  std::ranges::sort(pool, [](const PoolKey& a, const PoolKey& b) { return a.addr < b.addr; });
  return pool;
}

// Strict order: for two equal addresses it is false both ways, which lets `OwnersRule` catch
// duplicates and wrong order with one test.
bool Before(const ids::ShortID& a, const ids::ShortID& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

const std::vector<PoolKey>& KeyPool() {
  static const std::vector<PoolKey> pool = MakePool();
  return pool;
}

std::size_t PoolIndexOf(const ids::ShortID& addr) {
  const auto& pool = KeyPool();
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (pool[i].addr == addr) return i;
  }
  return kPoolSize;
}

// `key` must be below `kPoolSize`; the result of `PoolIndexOf` has to be tested first, as it can
// be equal to it.
Bytes65 PoolSign(std::size_t key, const Bytes32& hash) {
  static std::map<std::pair<std::size_t, Bytes32>, Bytes65> cache;
  // Bounds the memory of a long run by dropping everything at once. Signatures are returned by
  // value, so earlier results are unaffected.
  if (cache.size() > 4096) cache.clear();
  const auto id = std::make_pair(key, hash);
  if (const auto it = cache.find(id); it != cache.end()) return it->second;
  const auto sig = RefSign(KeyPool()[key].secret, hash);
  Require(sig.has_value(), "pool: libsecp256k1 cannot sign");
  return cache.emplace(id, *sig).first->second;
}

Bytes65 Malleate(const Bytes65& sig) {
  Bytes65 out = sig;
  int borrow = 0;
  // Subtracts s, bytes 32 to 63, from the curve order, starting at the last byte. Where 5 - 7
  // gives -2, 254 is stored and 1 is borrowed from the next byte. The first 32 bytes stay as they
  // are.
  for (int i = 31; i >= 0; --i) {
    int v = kCurveOrder[i] - sig[32 + i] - borrow;
    borrow = v < 0 ? 1 : 0;
    out[32 + i] = static_cast<std::uint8_t>(v + 256 * borrow);
  }
  out[64] = sig[64] ^ 1;
  return out;
}

// The order decides which error is named. One address with threshold 2 is unspendable, threshold 0
// with an address is unoptimized, and threshold 0 with no address passes.
const Sentinel* OwnersRule(const secp256k1fx::OutputOwners* owners) {
  if (owners == nullptr) return &secp256k1fx::ErrNilOutput;
  if (owners->Addrs.size() < owners->Threshold) return &secp256k1fx::ErrOutputUnspendable;
  if (owners->Threshold == 0 && !owners->Addrs.empty()) return &secp256k1fx::ErrOutputUnoptimized;
  for (std::size_t i = 1; i < owners->Addrs.size(); ++i) {
    if (!Before(owners->Addrs[i - 1], owners->Addrs[i]))
      return &secp256k1fx::ErrAddrsNotSortedUnique;
  }
  return nullptr;
}

bool IndicesAscending(std::span<const std::uint32_t> indices) {
  // Starts at 1, so an empty or single-element list passes. Equal neighbours fail.
  for (std::size_t i = 1; i < indices.size(); ++i) {
    if (indices[i - 1] >= indices[i]) return false;
  }
  return true;
}

std::optional<ids::ShortID> RecoveredAddress(const Bytes32& hash, const Bytes65& sig) {
  const auto pub = RefRecover(hash, sig);
  if (!pub) return std::nullopt;
  ids::ShortID addr;
  std::ranges::copy(RefAddress(*pub), addr.begin());
  return addr;
}

const Sentinel* CredentialsRule(std::uint64_t unix_time, const secp256k1fx::OutputOwners& owners,
                                std::span<const std::uint32_t> indices,
                                std::span<const Bytes65> sigs, const Bytes32& tx_hash,
                                bool bootstrapped) {
  // A time equal to the lock time is accepted.
  if (unix_time < owners.Locktime) return &secp256k1fx::ErrTimelocked;
  const std::uint64_t n = indices.size();
  if (n > owners.Threshold) return &secp256k1fx::ErrTooManySigners;
  if (n < owners.Threshold) return &secp256k1fx::ErrTooFewSigners;
  if (n != sigs.size()) return &secp256k1fx::ErrInputCredentialSignersMismatch;
  if (!bootstrapped) return nullptr;
  // The counts agree by now, so `sigs[i]` exists. Within a round the index is checked before it is
  // used, and the recovery id before recovery, so that each gets its own error.
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t k = indices[i];
    if (k >= owners.Addrs.size()) return &secp256k1fx::ErrInputOutputIndexOutOfBounds;
    if (sigs[i][64] > 3) return &secp256k1::ErrInvalidRecoveryID;
    const auto signer = RecoveredAddress(tx_hash, sigs[i]);
    if (!signer) return &secp256k1::ErrRecoverFailed;
    if (*signer != owners.Addrs[k]) return &secp256k1fx::ErrWrongSig;
  }
  return nullptr;
}

void RequireAuthorised(std::string_view what, std::uint64_t unix_time,
                       const secp256k1fx::OutputOwners& owners,
                       std::span<const std::uint32_t> indices, std::span<const Bytes65> sigs,
                       const Bytes32& tx_hash, bool bootstrapped) {
  const std::string w(what);
  Require(OwnersRule(&owners) == nullptr, w + ": accepted owners that break their rules");
  Require(IndicesAscending(indices), w + ": accepted indices that are not strictly ascending");
  Require(unix_time >= owners.Locktime, w + ": accepted before the lock time");
  // Must hold before the loop, which reads `sigs` by the positions of `indices`.
  Require(indices.size() == owners.Threshold && sigs.size() == indices.size(),
          w + ": accepted with counts that disagree");
  if (!bootstrapped) return;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    Require(indices[i] < owners.Addrs.size(), w + ": accepted an index out of range");
    const auto signer = RecoveredAddress(tx_hash, sigs[i]);
    Require(signer.has_value() && *signer == owners.Addrs[indices[i]],
            w + ": accepted a signature that does not recover to the owner at its index");
  }
}

void RequireOutcome(std::string_view what, const Error& err, const Sentinel* want) {
  const std::string w(what);
  if (want == nullptr) {
    Require(!err, w + ": the rules are met but it failed", err);
    return;
  }
  Require(static_cast<bool>(err),
          w + ": succeeded where the rules call for: " + std::string(want->Text()));
  // Compares addresses of sentinels, so `want` must point to the library's own objects. Only these
  // two may arrive wrapped; with the others, added detail counts as a wrong error.
  const bool wrapped =
      want == &secp256k1fx::ErrMismatchedAmounts || want == &secp256k1fx::ErrWrongSig;
  const bool ok = wrapped ? errors::Is(err, *want) : err.Identity() == Error(*want).Identity();
  Require(ok, w + ": wrong error, the rules call for: " + std::string(want->Text()), err);
}

}  // namespace tev::fuzz
