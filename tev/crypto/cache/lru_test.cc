#include "tev/crypto/cache/lru.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tev::cache {
namespace {

TEST(LRUTest, MissGivesNothing) {
  LRU<std::string, int> lru(4);
  EXPECT_EQ(lru.Get(std::string_view("a")), std::nullopt);
  EXPECT_EQ(lru.Len(), 0);
}

TEST(LRUTest, NonPositiveSizeBecomesOne) {
  for (const int size : {0, -5}) {
    SCOPED_TRACE(size);
    auto lru = NewLRU<std::string, int>(size);
    EXPECT_EQ(lru.Size(), 1);
    lru.Put("a", 1);
    lru.Put("b", 2);
    EXPECT_EQ(lru.Len(), 1);
    EXPECT_EQ(lru.Get(std::string_view("a")), std::nullopt);
    EXPECT_EQ(lru.Get(std::string_view("b")), 2);
  }
}

TEST(LRUTest, GetRefreshesSoTheOtherIsEvicted) {
  LRU<std::string, int> lru(2);
  lru.Put("a", 1);
  lru.Put("b", 2);
  EXPECT_EQ(lru.Get(std::string_view("a")), 1);
  lru.Put("c", 3);
  EXPECT_EQ(lru.Len(), 2);
  EXPECT_EQ(lru.Get(std::string_view("b")), std::nullopt);
  EXPECT_EQ(lru.Get(std::string_view("a")), 1);
  EXPECT_EQ(lru.Get(std::string_view("c")), 3);
}

TEST(LRUTest, PutOfPresentKeyReplacesAndRefreshes) {
  LRU<std::string, int> lru(2);
  lru.Put("a", 1);
  lru.Put("b", 2);
  lru.Put("a", 10);  // a is now the most recently used
  EXPECT_EQ(lru.Len(), 2);
  lru.Put("c", 3);  // evicts b, not a
  EXPECT_EQ(lru.Get(std::string_view("a")), 10);
  EXPECT_EQ(lru.Get(std::string_view("b")), std::nullopt);
  EXPECT_EQ(lru.Get(std::string_view("c")), 3);
}

TEST(LRUTest, EvictsInLeastRecentlyUsedOrder) {
  LRU<int, int, std::hash<int>> lru(3);
  for (int i = 0; i < 3; ++i) lru.Put(i, i * 10);
  // Recency now, newest first: 2 1 0. Touch 0, then add two more keys.
  EXPECT_EQ(lru.Get(0), 0);
  lru.Put(3, 30);  // evicts 1
  lru.Put(4, 40);  // evicts 2
  EXPECT_EQ(lru.Len(), 3);
  EXPECT_EQ(lru.Get(1), std::nullopt);
  EXPECT_EQ(lru.Get(2), std::nullopt);
  EXPECT_EQ(lru.Get(0), 0);
  EXPECT_EQ(lru.Get(3), 30);
  EXPECT_EQ(lru.Get(4), 40);
}

// Every key in one bucket: eviction must unlink entries from the middle and
// the end of a chain without losing the others.
TEST(LRUTest, CollidingKeysStayDistinct) {
  struct SameHash {
    std::size_t operator()(int) const { return 7; }
  };
  LRU<int, int, SameHash> lru(3);
  for (int i = 0; i < 6; ++i) lru.Put(i, i);
  EXPECT_EQ(lru.Len(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lru.Get(i), std::nullopt) << i;
  EXPECT_EQ(lru.Get(4), 4);  // recency, newest first: 4 5 3
  lru.Put(6, 6);             // evicts 3, which sits inside the chain
  lru.Put(7, 7);             // evicts 5
  EXPECT_EQ(lru.Get(3), std::nullopt);
  EXPECT_EQ(lru.Get(5), std::nullopt);
  EXPECT_EQ(lru.Get(4), 4);
  EXPECT_EQ(lru.Get(6), 6);
  EXPECT_EQ(lru.Get(7), 7);
}

// Enough entries to grow the buckets several times, then turn the whole
// cache over twice.
TEST(LRUTest, LargeCacheKeepsExactlyTheNewest) {
  LRU<std::string, int> lru(1000);
  for (int i = 0; i < 3000; ++i) lru.Put(std::to_string(i), i);
  EXPECT_EQ(lru.Len(), 1000);
  int missing = 0;
  int wrong = 0;
  for (int i = 0; i < 3000; ++i) {
    const auto got = lru.Get(std::string_view(std::to_string(i)));
    if (i < 2000 && got.has_value()) ++wrong;
    if (i >= 2000 && got != i) ++missing;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(missing, 0);
}

TEST(LRUTest, KeysWithEmbeddedZerosAreDistinct) {
  LRU<std::string, int> lru(4);
  const std::string a("\0a", 2);
  const std::string b("\0b", 2);
  lru.Put(a, 1);
  lru.Put(b, 2);
  EXPECT_EQ(lru.Get(std::string_view(a)), 1);
  EXPECT_EQ(lru.Get(std::string_view(b)), 2);
  EXPECT_EQ(lru.Get(std::string_view("\0", 1)), std::nullopt);
}

TEST(LRUTest, SharedValuesStayTheSameObject) {
  LRU<std::string, std::shared_ptr<const int>> lru(2);
  auto v = std::make_shared<const int>(7);
  lru.Put("k", v);
  const auto got = lru.Get(std::string_view("k"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->get(), v.get());
}

// Many threads on one small cache: the size bound holds and every value read
// belongs to its key. Run under ThreadSanitizer to check the locking.
// A key and a value whose copying and assignment throw on demand.
struct Flaky {
  static inline bool fail = false;
  int id = 0;
  explicit Flaky(int i) : id(i) {}
  Flaky(const Flaky& o) : id(o.id) {
    if (fail) throw std::runtime_error("copy");
  }
  Flaky& operator=(const Flaky& o) {
    if (fail) throw std::runtime_error("assign");
    id = o.id;
    return *this;
  }
  friend bool operator==(const Flaky& a, const Flaky& b) { return a.id == b.id; }
};
struct FlakyHash {
  std::size_t operator()(const Flaky& k) const { return static_cast<std::size_t>(k.id); }
};

TEST(LRUTest, ThrowingPutKeepsTheCacheConsistent) {
  // After every throwing `Put`, `Len` counts exactly the keys that can be
  // found, and the cache keeps working.
  LRU<Flaky, std::shared_ptr<int>, FlakyHash> lru(2);
  const auto found = [&lru](int id) { return lru.Get(Flaky(id)).has_value(); };
  lru.Put(Flaky(1), std::make_shared<int>(1));
  lru.Put(Flaky(2), std::make_shared<int>(2));

  const Flaky three(3);
  Flaky::fail = true;
  EXPECT_THROW(lru.Put(three, std::make_shared<int>(3)), std::runtime_error);  // full: evicts
  Flaky::fail = false;
  EXPECT_FALSE(found(3));
  EXPECT_EQ(lru.Len(), static_cast<int>(found(1)) + static_cast<int>(found(2)));
  EXPECT_TRUE(found(2));

  lru.Put(Flaky(4), std::make_shared<int>(4));
  lru.Put(Flaky(5), std::make_shared<int>(5));
  EXPECT_EQ(lru.Len(), 2);
  EXPECT_TRUE(found(4));
  EXPECT_TRUE(found(5));
}

TEST(LRUTest, ConcurrentUseKeepsInvariants) {
  LRU<std::string, int> lru(8);
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&lru, t] {
      for (int i = 0; i < 2000; ++i) {
        const int k = (i * 7 + t) % 20;
        const std::string key = "key" + std::to_string(k);
        lru.Put(key, k);
        if (const auto got = lru.Get(std::string_view(key)); got.has_value()) {
          EXPECT_EQ(*got, k);
        }
        EXPECT_LE(lru.Len(), 8);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(lru.Len(), 8);
}

}  // namespace
}  // namespace tev::cache
