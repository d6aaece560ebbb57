#include "tev/crypto/secp256k1/recover.h"

#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "tev/crypto/secp256k1/binding.h"
#include "tev/crypto/secp256k1/recover_lru.h"

namespace tev::secp256k1 {
namespace {

constexpr std::size_t kCacheKeyLen = kHashLen + kSignatureLen;
static_assert(kCacheKeyLen == kRecoverKeyLen);

// Every stored key is a 32-byte hash and a 65-byte signature; the key is
// built on the stack so that a lookup allocates nothing.
class CacheKey {
 public:
  // Only made from a hash and a signature of the stored lengths (`Cacheable`).
  // Copied as bytes: an element-wise copy from unsigned to plain chars is a
  // byte loop, which showed as a tenth of a warm verification.
  CacheKey(std::span<const std::uint8_t> hash, std::span<const std::uint8_t> sig) {
    std::memcpy(bytes_.data(), hash.data(), kHashLen);
    std::memcpy(bytes_.data() + kHashLen, sig.data(), kSignatureLen);
  }
  std::string_view View() const { return {bytes_.data(), bytes_.size()}; }

 private:
  std::array<char, kCacheKeyLen> bytes_;
};

// True when the lengths can form a stored key. Other inputs can never be
// found in a cache and always fail, so they skip the lookup.
bool Cacheable(std::span<const std::uint8_t> hash, std::span<const std::uint8_t> sig) {
  return hash.size() == kHashLen && sig.size() == kSignatureLen;
}

Result<std::shared_ptr<const PublicKey>> RecoverAndStore(std::span<const std::uint8_t> hash,
                                                         std::span<const std::uint8_t> sig,
                                                         const CacheKey* key) {
  // Both encodings come straight from the library's one recovered point.
  const auto recovered = RecoverPubkeyWithCompressed(hash, sig);
  if (!recovered) return std::unexpected(recovered.error());
  auto pubkey = PublicKey::FromRecovered(recovered->uncompressed, recovered->compressed);
  if (!pubkey) return std::unexpected(pubkey.error());
  auto shared = std::make_shared<const PublicKey>(*pubkey);
  if (key != nullptr) RecoverCache().Put(key->View(), shared);
  return shared;
}

}  // namespace

RecoverLRU& RecoverCache() {
  static RecoverLRU cache(RecoverCacheSize);
  return cache;
}

namespace {
[[maybe_unused]] const RecoverLRU& startup_cache = RecoverCache();
}  // namespace

Result<std::shared_ptr<const PublicKey>> RecoverPublicKeyFromHash(
    std::span<const std::uint8_t> hash, std::span<const std::uint8_t> sig) {
  if (sig.size() != kSignatureLen) return std::unexpected(Error(errInvalidSigLen));
  if (!Cacheable(hash, sig)) return RecoverAndStore(hash, sig, nullptr);
  const CacheKey key(hash, sig);
  if (auto hit = RecoverCache().Get(key.View())) return *std::move(hit);
  return RecoverAndStore(hash, sig, &key);
}

namespace {
// An owner's miss: the package-wide cache or the library, then a store in the
// owner's cache on success.
Result<std::shared_ptr<const PublicKey>> RecoverIntoOwner(RecoverLRU& owner,
                                                          std::span<const std::uint8_t> hash,
                                                          std::span<const std::uint8_t> sig,
                                                          const CacheKey& key) {
  auto recovered = RecoverPublicKeyFromHash(hash, sig);
  if (recovered) owner.Put(key.View(), *recovered);
  return recovered;
}
}  // namespace

RecoverCacheType::RecoverCacheType(int size) {
  static_assert(sizeof(RecoverLRU) <= sizeof storage_ && alignof(RecoverLRU) <= alignof(void*),
                "the cache no longer fits the room its owner keeps for it");
  new (storage_) RecoverLRU(size);
}

RecoverCacheType::~RecoverCacheType() { cache().~RecoverLRU(); }

RecoverLRU& RecoverCacheType::cache() const {
  return *std::launder(reinterpret_cast<RecoverLRU*>(storage_));
}

int RecoverCacheType::Len() const { return cache().Len(); }

int RecoverCacheType::Size() const { return cache().Size(); }

Result<std::shared_ptr<const PublicKey>> RecoverCacheType::RecoverPublicKeyFromHash(
    std::span<const std::uint8_t> hash, std::span<const std::uint8_t> sig) const {
  if (!Cacheable(hash, sig)) return secp256k1::RecoverPublicKeyFromHash(hash, sig);
  const CacheKey key(hash, sig);
  if (auto hit = cache().Get(key.View())) return *std::move(hit);
  return RecoverIntoOwner(cache(), hash, sig, key);
}

Result<ids::ShortID> RecoverCacheType::RecoverAddressFromHash(
    std::span<const std::uint8_t> hash, std::span<const std::uint8_t> sig) const {
  if (!Cacheable(hash, sig)) {
    auto recovered = secp256k1::RecoverPublicKeyFromHash(hash, sig);
    if (!recovered) return std::unexpected(recovered.error());
    return (*recovered)->Address();
  }
  const CacheKey key(hash, sig);
  if (const auto hit = cache().Peek(key.View())) return *hit;
  auto recovered = RecoverIntoOwner(cache(), hash, sig, key);
  if (!recovered) return std::unexpected(recovered.error());
  return (*recovered)->Address();
}

std::unique_ptr<RecoverCacheType> NewRecoverCache(int size) {
  return std::make_unique<RecoverCacheType>(size);
}

}  // namespace tev::secp256k1
