#include "tev/crypto/secp256k1/recover.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tev/crypto/secp256k1/binding.h"
#include "tev/crypto/secp256k1/private_key.h"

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

TEST(RecoverCacheTest, PackageCacheHoldsAtMost2048) {
  EXPECT_EQ(RecoverCache().Size(), 2048);
  EXPECT_LE(RecoverCache().Len(), 2048);
}

// Eight threads recover from a pool larger than the owner's cache, so hits,
// misses, evictions and concurrent stores of the same key all happen. Every
// result must recover the right signer. Run under ThreadSanitizer.
TEST(RecoverConcurrencyTest, EightThreadsOnSharedCaches) {
  std::vector<PrivateKey> keys;
  keys.reserve(4);
  for (int i = 0; i < 4; ++i) keys.push_back(FreshKey());
  std::vector<Signed> pool;
  pool.reserve(48);
  for (int i = 0; i < 48; ++i) {
    pool.push_back(MakeSigned(static_cast<std::uint8_t>(100 + i), keys[i % keys.size()]));
  }
  const auto owner = NewRecoverCache(16);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const Signed& s = pool[(i * 5 + t * 7) % pool.size()];
        const auto got = (i % 3 == 0) ? RecoverPublicKeyFromHash(s.hash, s.sig)
                                      : owner->RecoverPublicKeyFromHash(s.hash, s.sig);
        if (!got.has_value() || (*got)->Address() != s.signer) failures.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(owner->Len(), 16);
}

}  // namespace
}  // namespace tev::secp256k1
