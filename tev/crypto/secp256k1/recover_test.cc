#include "tev/crypto/secp256k1/recover.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tev/crypto/secp256k1/binding.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/crypto/secp256k1/recover_lru.h"

namespace tev::secp256k1 {
namespace {

struct Signed {
  std::array<std::uint8_t, 32> hash;
  std::array<std::uint8_t, 65> sig;
  ids::ShortID signer;
};

// A signature by a fresh key over a hash derived from `seed`.
Signed MakeSigned(std::uint8_t seed, const PrivateKey& key) {
  Signed s{};
  s.hash.fill(seed);
  s.hash[0] = 0xa5;
  s.sig = key.SignHash(s.hash).value_or(std::array<std::uint8_t, 65>{});
  s.signer = key.Address();
  return s;
}

PrivateKey FreshKey() { return NewPrivateKey().value_or(PrivateKey{}); }

TEST(RecoverPublicKeyFromHashTest, RepeatedRecoveryReturnsTheSameKey) {
  const PrivateKey key = FreshKey();
  const Signed s = MakeSigned(1, key);
  const auto first = RecoverPublicKeyFromHash(s.hash, s.sig);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ((*first)->Address(), s.signer);
  const auto second = RecoverPublicKeyFromHash(s.hash, s.sig);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->get(), second->get());

  // An owner's cache that has never seen it is served by the package-wide one.
  const auto owner = NewRecoverCache(4);
  const auto third = owner->RecoverPublicKeyFromHash(s.hash, s.sig);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->get(), first->get());
  EXPECT_EQ(owner->Len(), 1);

  // The key taken straight from the library is the one its uncompressed form
  // parses to: the same point, compressed form and address.
  const auto uncompressed = RecoverPubkey(s.hash, s.sig);
  ASSERT_TRUE(uncompressed.has_value());
  const auto parsed = PublicKey::FromUncompressed(*uncompressed);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(**first, *parsed);
  EXPECT_EQ((*first)->CompressedBytes(), parsed->CompressedBytes());
}

// The address alone, from a miss in both caches, a hit in the package-wide
// one and a hit in the owner's: always the signer's, and stored like a key.
TEST(RecoverCacheTypeTest, AddressFromHashMatchesTheKey) {
  const PrivateKey key = FreshKey();
  const Signed fresh = MakeSigned(6, key);
  const Signed seen = MakeSigned(7, key);
  ASSERT_TRUE(RecoverPublicKeyFromHash(seen.hash, seen.sig).has_value());
  const auto owner = NewRecoverCache(8);
  for (const Signed* s : {&fresh, &seen, &fresh, &seen}) {
    const auto address = owner->RecoverAddressFromHash(s->hash, s->sig);
    ASSERT_TRUE(address.has_value()) << address.error();
    EXPECT_EQ(*address, s->signer);
  }
  EXPECT_EQ(owner->Len(), 2);
  const auto stored = owner->RecoverPublicKeyFromHash(fresh.hash, fresh.sig);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)->Address(), fresh.signer);
}

TEST(RecoverPublicKeyFromHashTest, ErrorsAreReturnedAndNeverCached) {
  const PrivateKey key = FreshKey();
  const Signed s = MakeSigned(2, key);
  const std::vector<std::uint8_t> hash(s.hash.begin(), s.hash.end());
  const std::vector<std::uint8_t> sig(s.sig.begin(), s.sig.end());
  auto edited = [&](auto edit) {
    auto copy = sig;
    edit(copy);
    return copy;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> hash;
    std::vector<std::uint8_t> sig;
    const errors::Sentinel& want;
  };
  const Case cases[] = {
      {"64-byte signature", hash, edited([](auto& v) { v.pop_back(); }), errInvalidSigLen},
      {"31-byte hash", std::vector<std::uint8_t>(hash.begin(), hash.end() - 1), sig,
       ErrInvalidMsgLen},
      {"recovery id 4", hash, edited([](auto& v) { v[64] = 4; }), ErrInvalidRecoveryID},
      {"all-zero signature", hash, std::vector<std::uint8_t>(65), ErrRecoverFailed},
  };
  const auto owner = NewRecoverCache(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = RecoverCache().Len();
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto pkg = RecoverPublicKeyFromHash(c.hash, c.sig);
      ASSERT_FALSE(pkg.has_value());
      EXPECT_TRUE(errors::Is(pkg.error(), c.want)) << pkg.error();
      const auto own = owner->RecoverPublicKeyFromHash(c.hash, c.sig);
      ASSERT_FALSE(own.has_value());
      EXPECT_TRUE(errors::Is(own.error(), c.want)) << own.error();
      const auto address = owner->RecoverAddressFromHash(c.hash, c.sig);
      ASSERT_FALSE(address.has_value());
      EXPECT_TRUE(errors::Is(address.error(), c.want)) << address.error();
    }
    EXPECT_EQ(owner->Len(), 0);
    EXPECT_EQ(RecoverCache().Len(), before);
  }
  // The length error is the key layer's own value, not the binding's.
  EXPECT_FALSE(
      errors::Is(RecoverPublicKeyFromHash(hash, edited([](auto& v) { v.pop_back(); })).error(),
                 ErrInvalidSignatureLen));
}

// Moving the hash/signature boundary keeps the 97 key bytes the same; such
// input must still be refused, not answered from the cache.
TEST(RecoverPublicKeyFromHashTest, ShiftedBoundaryIsNotACacheHit) {
  const PrivateKey key = FreshKey();
  const Signed s = MakeSigned(3, key);
  const auto owner = NewRecoverCache(8);
  ASSERT_TRUE(owner->RecoverPublicKeyFromHash(s.hash, s.sig).has_value());

  std::vector<std::uint8_t> joined(s.hash.begin(), s.hash.end());
  joined.insert(joined.end(), s.sig.begin(), s.sig.end());
  const std::span<const std::uint8_t> all(joined);
  const auto shifted = owner->RecoverPublicKeyFromHash(all.first(31), all.subspan(31));
  ASSERT_FALSE(shifted.has_value());
  EXPECT_TRUE(errors::Is(shifted.error(), errInvalidSigLen)) << shifted.error();
}

TEST(RecoverCacheTypeTest, HitReturnsTheStoredKeyAndSizeIsClamped) {
  const PrivateKey key = FreshKey();
  const Signed a = MakeSigned(4, key);
  const Signed b = MakeSigned(5, key);
  const auto owner = NewRecoverCache(-5);
  const auto first = owner->RecoverPublicKeyFromHash(a.hash, a.sig);
  ASSERT_TRUE(first.has_value());
  const auto hit = owner->RecoverPublicKeyFromHash(a.hash, a.sig);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->get(), first->get());
  ASSERT_TRUE(owner->RecoverPublicKeyFromHash(b.hash, b.sig).has_value());
  EXPECT_EQ(owner->Len(), 1);
}

TEST(RecoverCacheTest, CapacitiesAreBoundedInTotal) {
  EXPECT_EQ(RecoverCache().Size(), 2048);
  EXPECT_LE(RecoverCache().Len(), 2048);
  const auto owner = NewRecoverCache(256);
  EXPECT_EQ(owner->Size(), 256);
}

// Sixteen threads recover from a pool larger than the owner's cache (of two
// shards), so hits with and without the lock, misses, evictions and
// concurrent stores of the same key all happen. Every result must recover the
// right signer. Run under ThreadSanitizer.
TEST(RecoverConcurrencyTest, SixteenThreadsOnSharedCaches) {
  std::vector<PrivateKey> keys;
  keys.reserve(4);
  for (int i = 0; i < 4; ++i) keys.push_back(FreshKey());
  std::vector<Signed> pool;
  pool.reserve(96);
  for (int i = 0; i < 96; ++i) {
    pool.push_back(MakeSigned(static_cast<std::uint8_t>(100 + i), keys[i % keys.size()]));
  }
  const auto owner = NewRecoverCache(64);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.reserve(16);
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        // Mostly a hot third of the pool, sometimes anywhere in it.
        const std::size_t at = (i % 4 == 0) ? (i * 5 + t * 7) % pool.size() : (i + t) % 32;
        const Signed& s = pool[at];
        bool ok = false;
        switch (i % 3) {
          case 0: {
            const auto got = RecoverPublicKeyFromHash(s.hash, s.sig);
            ok = got.has_value() && (*got)->Address() == s.signer;
            break;
          }
          case 1: {
            const auto got = owner->RecoverPublicKeyFromHash(s.hash, s.sig);
            ok = got.has_value() && (*got)->Address() == s.signer;
            break;
          }
          default: {
            const auto got = owner->RecoverAddressFromHash(s.hash, s.sig);
            ok = got.has_value() && *got == s.signer;
            break;
          }
        }
        if (!ok) failures.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(owner->Len(), 64);
  EXPECT_GT(owner->Len(), 32);
}

}  // namespace
}  // namespace tev::secp256k1
