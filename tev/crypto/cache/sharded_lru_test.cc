#include "tev/crypto/cache/sharded_lru.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tev::cache {
namespace {

// Values are shared records; the summary is what a lock-free hit hands out.
struct Item {
  std::uint32_t id;
  std::uint32_t version;
};
using Value = std::shared_ptr<const Item>;
struct Summary {
  std::uint32_t id = 0;
  std::uint32_t version = 0;
  std::uint8_t tail = 0;  // makes the summary a size that is no multiple of 8
};
struct Summarize {
  Summary operator()(const Value& v) const {
    return v ? Summary{v->id, v->version, static_cast<std::uint8_t>(v->id)} : Summary{};
  }
};

// 12-byte keys: no multiple of the 8-byte words they are stored in.
constexpr std::size_t kKeyLen = 12;
using Cache = ShardedLRU<kKeyLen, Value, Summary, Summarize>;

class Key {
 public:
  explicit Key(std::uint32_t id) {
    bytes_.fill('k');
    std::memcpy(bytes_.data() + 8, &id, sizeof id);
  }
  operator std::string_view() const { return {bytes_.data(), bytes_.size()}; }

 private:
  std::array<char, kKeyLen> bytes_;
};

Value Make(std::uint32_t id, std::uint32_t version = 0) {
  return std::make_shared<const Item>(Item{id, version});
}

// The id held under `id`, or -1 when absent, through all three lookups.
template <class AnyCache>
int Held(AnyCache& cache, std::uint32_t id) {
  const auto got = cache.Get(Key(id));
  const auto peeked = cache.Peek(Key(id));
  EXPECT_EQ(got.has_value(), peeked.has_value()) << id;
  if (!got.has_value()) return -1;
  EXPECT_EQ((*got)->id, id);
  EXPECT_EQ(peeked->id, id);
  return static_cast<int>((*got)->id);
}

TEST(ShardedLRUTest, SizesAndShards) {
  struct Case {
    int size;
    int want_size;
    int want_shards;
  };
  // A shard keeps at least 32 entries, and there are at most 8.
  for (const Case c :
       {Case{-5, 1, 1}, Case{0, 1, 1}, Case{1, 1, 1}, Case{63, 63, 1}, Case{64, 64, 2},
        Case{256, 256, 8}, Case{2048, 2048, 8}, Case{100, 100, 2}}) {
    SCOPED_TRACE(c.size);
    const Cache cache(c.size);
    EXPECT_EQ(cache.Size(), c.want_size);
    EXPECT_EQ(cache.Shards(), c.want_shards);
    EXPECT_EQ(cache.Len(), 0);
  }
}

TEST(ShardedLRUTest, PutGetPeekAndReplace) {
  Cache cache(4);
  EXPECT_EQ(cache.Get(Key(1)), std::nullopt);
  EXPECT_FALSE(cache.Peek(Key(1)).has_value());
  const Value first = Make(1);
  cache.Put(Key(1), first);
  const auto got = cache.Get(Key(1));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->get(), first.get());  // the very value stored
  EXPECT_EQ(cache.Peek(Key(1))->version, 0u);

  cache.Put(Key(1), Make(1, 7));  // replaces, does not add
  EXPECT_EQ(cache.Len(), 1);
  EXPECT_EQ((*cache.Get(Key(1)))->version, 7u);
  EXPECT_EQ(cache.Peek(Key(1))->version, 7u);
  EXPECT_EQ(cache.Peek(Key(1))->tail, 1);

  bool called = false;
  EXPECT_FALSE(cache.Visit(Key(2), [&](const Value&) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_TRUE(cache.Visit(Key(1), [&](const Value& v) { called = v->version == 7; }));
  EXPECT_TRUE(called);
}

TEST(ShardedLRUTest, KeysOfAnotherLengthAreNeverStored) {
  Cache cache(4);
  const std::string short_key(kKeyLen - 1, 'k');
  const std::string long_key(kKeyLen + 1, 'k');
  cache.Put(short_key, Make(1));
  cache.Put(long_key, Make(2));
  EXPECT_EQ(cache.Len(), 0);
  EXPECT_EQ(cache.Get(short_key), std::nullopt);
  EXPECT_FALSE(cache.Peek(long_key).has_value());
  // The stored words of a key are its bytes and zero padding; a key that
  // matches them in its first bytes is still another key.
  cache.Put(Key(0), Make(0));
  std::string prefix(static_cast<std::string_view>(Key(0)));
  prefix.back() = 1;
  EXPECT_EQ(cache.Get(prefix), std::nullopt);
}

TEST(ShardedLRUTest, CapacityOneKeepsTheNewest) {
  Cache cache(0);
  cache.Put(Key(1), Make(1));
  cache.Put(Key(2), Make(2));
  EXPECT_EQ(cache.Len(), 1);
  EXPECT_EQ(Held(cache, 1), -1);
  EXPECT_EQ(Held(cache, 2), 2);
}

// An entry used within its shard's last capacity/2 insertions is never
// evicted: whichever entry of a full shard of 8 is used, the next 4
// insertions leave it in place. (The entry used right at the boundary, with
// 4 entries put after it, is in the older half and must move to the front.)
TEST(ShardedLRUTest, UsedWithinTheLastHalfOfInsertionsIsNeverEvicted) {
  for (std::uint32_t used = 0; used < 8; ++used) {
    SCOPED_TRACE(used);
    Cache cache(8);
    ASSERT_EQ(cache.Shards(), 1);
    for (std::uint32_t i = 0; i < 8; ++i) cache.Put(Key(i), Make(i));
    ASSERT_TRUE(cache.Peek(Key(used)).has_value());
    for (std::uint32_t i = 8; i < 12; ++i) cache.Put(Key(i), Make(i));
    EXPECT_TRUE(cache.Peek(Key(used)).has_value()) << "evicted within 4 insertions of its use";
    EXPECT_EQ(cache.Len(), 8);
  }
}

// One shard of 8: recency is exact for the older half, and hits in the newer
// half leave the order alone.
TEST(ShardedLRUTest, RecencyByHalves) {
  {
    Cache cache(8);
    for (std::uint32_t i = 0; i < 8; ++i) cache.Put(Key(i), Make(i));
    // 0 is the least recently used; a hit in the older half refreshes it, so
    // the next insertion evicts 1 instead.
    ASSERT_TRUE(cache.Peek(Key(0)).has_value());
    cache.Put(Key(8), Make(8));
    EXPECT_EQ(Held(cache, 1), -1);
    EXPECT_EQ(Held(cache, 0), 0);
  }
  {
    Cache cache(8);
    for (std::uint32_t i = 0; i < 8; ++i) cache.Put(Key(i), Make(i));
    // 4..7 are the newer half: their hits move nothing, so four insertions
    // evict 0..3 and the fifth evicts 4, the oldest of them.
    for (std::uint32_t i = 4; i < 8; ++i) ASSERT_TRUE(cache.Get(Key(i)).has_value());
    for (std::uint32_t i = 8; i < 12; ++i) cache.Put(Key(i), Make(i));
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(cache.Get(Key(i)), std::nullopt) << i;
    for (std::uint32_t i = 4; i < 12; ++i) EXPECT_TRUE(cache.Get(Key(i)).has_value()) << i;
    cache.Put(Key(12), Make(12));
    EXPECT_EQ(cache.Len(), 8);
    EXPECT_EQ(cache.Get(Key(4)), std::nullopt);
  }
  {
    // A present key put again goes to the front.
    Cache cache(8);
    for (std::uint32_t i = 0; i < 8; ++i) cache.Put(Key(i), Make(i));
    cache.Put(Key(0), Make(0, 1));
    cache.Put(Key(8), Make(8));
    EXPECT_EQ(cache.Get(Key(1)), std::nullopt);
    EXPECT_EQ(cache.Peek(Key(0))->version, 1u);
  }
}

// While another thread holds the shard's mutex (here: inside `Visit`), a
// store is dropped and a lock-free hit in the older half answers without
// waiting and without the refresh. The holder waits at most 5 seconds for
// them; a store or refresh that waited for the mutex fails the test then,
// and goes on once `Visit` lets the mutex go.
TEST(ShardedLRUTest, BusyShardDropsStoresAndSkipsRefreshes) {
  Cache cache(4);  // one shard
  for (std::uint32_t i = 0; i < 4; ++i) cache.Put(Key(i), Make(i));
  // Outlive the callback: a thread that waited finishes after it.
  std::promise<void> returned;
  std::future<void> done = returned.get_future();
  std::thread other;
  ASSERT_TRUE(cache.Visit(Key(3), [&](const Value&) {
    other = std::thread([&] {
      cache.Put(Key(9), Make(9));
      const auto oldest = cache.Peek(Key(0));
      EXPECT_TRUE(oldest.has_value() && oldest->id == 0u);
      returned.set_value();
    });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "a store or a refresh waited for the busy shard's mutex";
  }));
  other.join();
  EXPECT_EQ(cache.Len(), 4);
  EXPECT_FALSE(cache.Peek(Key(9)).has_value());
  // 0 was not refreshed, so it is the next to go.
  cache.Put(Key(4), Make(4));
  EXPECT_FALSE(cache.Peek(Key(0)).has_value());
  EXPECT_TRUE(cache.Peek(Key(1)).has_value());
}

// The capacity is split between the shards: the total stays bounded, and
// every shard fills up.
TEST(ShardedLRUTest, ShardsShareTheCapacity) {
  Cache cache(256);
  ASSERT_EQ(cache.Shards(), 8);
  for (std::uint32_t i = 0; i < 5000; ++i) {
    cache.Put(Key(i), Make(i));
    ASSERT_LE(cache.Len(), 256);
  }
  EXPECT_EQ(cache.Len(), 256);
  int held = 0;
  for (std::uint32_t i = 0; i < 5000; ++i) held += Held(cache, i) >= 0 ? 1 : 0;
  EXPECT_EQ(held, 256);
  EXPECT_EQ(Held(cache, 4999), 4999);  // the newest key is always held
}

// Sixteen threads on one cache: hits (locked and lock-free), misses,
// replacements and evictions all at once. Every answer must belong to the
// key asked for, with a version some thread stored under it; the size bound
// holds throughout. Run under ThreadSanitizer to check the seqlock and the
// locking.
TEST(ShardedLRUStressTest, SixteenThreadsOnOneCache) {
  constexpr int kThreads = 16;
  constexpr std::uint32_t kKeys = 200;  // more than the cache holds
  constexpr std::uint32_t kVersions = 4;
  constexpr int kRounds = 20000;
  Cache cache(64);
  ASSERT_EQ(cache.Shards(), 2);
  std::atomic<int> wrong{0};
  std::atomic<int> hits{0};
  std::atomic<int> misses{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(t + 1);
      for (int i = 0; i < kRounds; ++i) {
        state = state * 1664525u + 1013904223u;
        // Half of the lookups go to a small hot set, the rest anywhere.
        const std::uint32_t id = (state >> 8) % ((state & 1) != 0 ? 16 : kKeys);
        const std::uint32_t op = (state >> 20) % 4;
        if (op == 0) {
          cache.Put(Key(id), Make(id, (state >> 24) % kVersions));
        } else if (op == 1) {
          if (const auto got = cache.Get(Key(id))) {
            if ((*got)->id != id || (*got)->version >= kVersions) wrong.fetch_add(1);
            hits.fetch_add(1, std::memory_order_relaxed);
          } else {
            misses.fetch_add(1, std::memory_order_relaxed);
          }
        } else {
          if (const auto got = cache.Peek(Key(id))) {
            if (got->id != id || got->version >= kVersions ||
                got->tail != static_cast<std::uint8_t>(id)) {
              wrong.fetch_add(1);
            }
            hits.fetch_add(1, std::memory_order_relaxed);
          } else {
            misses.fetch_add(1, std::memory_order_relaxed);
          }
        }
        if (i % 256 == 0 && cache.Len() > 64) wrong.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(hits.load(), 1000);
  EXPECT_GT(misses.load(), 0);
  EXPECT_EQ(cache.Len(), 64);
  // Afterwards every held key answers with its own record, alike in all
  // three lookups.
  int held = 0;
  for (std::uint32_t id = 0; id < kKeys; ++id) held += Held(cache, id) >= 0 ? 1 : 0;
  EXPECT_EQ(held, 64);
}

// Entries reused as fast as possible while readers look them up without a
// lock: a cache of 2 cycling through 3 keys republishes an entry on every
// put. The summary spans many words, each holding the key's id, so a read
// that mixed two versions of an entry would show two ids.
TEST(ShardedLRUStressTest, LockFreeHitsNeverSeeAHalfWrittenEntry) {
  struct Wide {
    std::array<std::uint32_t, 16> words{};
  };
  struct WideOf {
    Wide operator()(const std::uint32_t& id) const {
      Wide w;
      w.words.fill(id);
      return w;
    }
  };
  using WideCache = ShardedLRU<kKeyLen, std::uint32_t, Wide, WideOf>;
  WideCache cache(2);
  constexpr int kWriters = 4;
  constexpr int kReaders = 12;
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<int> hits{0};
  std::vector<std::thread> threads;
  threads.reserve(kWriters + kReaders);
  // Writers go on until the readers have seen enough hits while they were
  // writing: on a machine with few cores the readers may not run at all
  // during the first puts. The deadline only keeps a broken cache from
  // hanging the test; the hit count below then fails it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < 50000 || (hits.load(std::memory_order_relaxed) < 1000 &&
                                              std::chrono::steady_clock::now() < deadline);
           ++i) {
        const std::uint32_t id = (i + static_cast<std::uint32_t>(t)) % 3;
        cache.Put(Key(id), id);
      }
    });
  }
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint32_t i = static_cast<std::uint32_t>(t); !stop.load(); ++i) {
        const std::uint32_t id = i % 3;
        if (const auto got = cache.Peek(Key(id))) {
          hits.fetch_add(1, std::memory_order_relaxed);
          for (const std::uint32_t w : got->words) {
            if (w != id) {
              torn.fetch_add(1);
              break;
            }
          }
        }
      }
    });
  }
  for (int t = 0; t < kWriters; ++t) threads[static_cast<std::size_t>(t)].join();
  stop = true;
  for (std::size_t t = kWriters; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GE(hits.load(), 1000);
  EXPECT_LE(cache.Len(), 2);
}

// Stops one thread at one hook point of the caches below, chosen by the test,
// until the test lets it go; records the bucket each lock-free walk starts
// in and counts the walks that ended. Every wait gives up after 5 seconds,
// so a broken interleaving fails the test instead of hanging it.
struct Gate {
  static constexpr auto kPatience = std::chrono::seconds(5);

  static void At(HookPoint point, std::size_t n) {
    if (point == HookPoint::kWalkStarted) walk_bucket = n;
    std::unique_lock lock(mu);
    if (point == HookPoint::kWalkEnded) ++walks_ended;
    if (armed && *armed == point && armed_n == n) {
      armed.reset();
      stopped = true;
      cv.notify_all();
      cv.wait_for(lock, kPatience, [] { return released; });
    }
    cv.notify_all();
  }

  // Stops the first thread that reaches `point` with `n`.
  static void Arm(HookPoint point, std::size_t n) {
    const std::lock_guard lock(mu);
    armed = point;
    armed_n = n;
    stopped = released = false;
  }
  static bool WaitStopped() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, kPatience, [] { return stopped; });
  }
  static int WalksEnded() {
    const std::lock_guard lock(mu);
    return walks_ended;
  }
  static bool WaitWalksEnded(int count) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, kPatience, [count] { return walks_ended >= count; });
  }
  static void Release() {
    const std::lock_guard lock(mu);
    armed.reset();
    released = true;
    cv.notify_all();
  }

  static inline std::mutex mu;
  static inline std::condition_variable cv;
  static inline std::optional<HookPoint> armed;
  static inline std::size_t armed_n = 0;
  static inline bool stopped = false;
  static inline bool released = false;
  static inline int walks_ended = 0;
  static inline thread_local std::size_t walk_bucket = 0;
};

// A writer stopped halfway through an entry's summary, its sequence number
// odd, while a lookup walks to that entry: the lookup must not answer from
// it. The summary spans 8 words; the writer has replaced only the first, so
// an answer taken from the entry would mix two values. The lookup has to
// wait for the writer (under the mutex) and then gets the new value whole.
TEST(ShardedLRUInterleavingTest, NoAnswerFromAnEntryBeingWritten) {
  struct Wide {
    std::array<std::uint32_t, 16> words{};
  };
  struct WideOf {
    Wide operator()(const std::uint32_t& version) const {
      Wide w;
      w.words.fill(version);
      return w;
    }
  };
  ShardedLRU<kKeyLen, std::uint32_t, Wide, WideOf, Gate> cache(2);
  cache.Put(Key(1), 1);
  Gate::Arm(HookPoint::kSummaryWord, 0);
  std::thread writer([&] { cache.Put(Key(1), 2); });
  ASSERT_TRUE(Gate::WaitStopped()) << "the writer did not reach its summary";
  const int ended = Gate::WalksEnded();
  std::optional<Wide> seen;
  std::thread reader([&] { seen = cache.Peek(Key(1)); });
  // The walk ends either with an answer or unsure; unsure, the reader then
  // waits for the mutex, which the stopped writer holds.
  const bool walked = Gate::WaitWalksEnded(ended + 1);
  Gate::Release();
  writer.join();
  reader.join();
  ASSERT_TRUE(walked) << "the lookup never finished its walk";
  ASSERT_TRUE(seen.has_value());
  for (std::size_t i = 0; i < seen->words.size(); ++i) {
    EXPECT_EQ(seen->words[i], 2u) << "word " << i << " of a summary read while it was written";
  }
}

// A lookup standing on an entry of its bucket, stopped before it reads the
// entry, while a store evicts that entry and reuses it for a key of another
// bucket: the lookup must notice that it left its bucket, or it walks the
// other bucket's chain and misses a key held all along. Three keys make it
// happen in a cache of 2 (one shard, 4 buckets): `held` and `evicted` share
// a bucket (the one put later is first in its chain), `newcomer` goes to
// another; the buckets are learnt from the walks themselves.
TEST(ShardedLRUInterleavingTest, NoMissWhenTheEntryUnderTheWalkMovesAway) {
  ShardedLRU<kKeyLen, Value, Summary, Summarize, Gate> cache(2);
  ASSERT_EQ(cache.Shards(), 1);
  const auto bucket_of = [&cache](std::uint32_t id) {
    (void)cache.Peek(Key(id));
    return Gate::walk_bucket;
  };
  const std::uint32_t held = 0;
  const std::size_t bucket = bucket_of(held);
  std::optional<std::uint32_t> evicted, newcomer;
  for (std::uint32_t id = 1; id < 1000 && !(evicted && newcomer); ++id) {
    const bool same = bucket_of(id) == bucket;
    if (same && !evicted) evicted = id;
    if (!same && !newcomer) newcomer = id;
  }
  ASSERT_TRUE(evicted && newcomer);
  cache.Put(Key(held), Make(held));
  cache.Put(Key(*evicted), Make(*evicted));  // first in the bucket's chain
  cache.Put(Key(held), Make(held, 1));       // `held` to the front: `evicted` goes next

  Gate::Arm(HookPoint::kOnEntry, 0);
  std::optional<Summary> seen;
  std::thread reader([&] { seen = cache.Peek(Key(held)); });
  const bool stopped = Gate::WaitStopped();
  cache.Put(Key(*newcomer), Make(*newcomer));
  Gate::Release();
  reader.join();
  ASSERT_TRUE(stopped) << "the lookup did not stand on an entry";
  ASSERT_TRUE(seen.has_value()) << "a key held throughout the walk was missed";
  EXPECT_EQ(seen->id, held);
  EXPECT_EQ(seen->version, 1u);
  EXPECT_EQ(Held(cache, *evicted), -1);
  EXPECT_EQ(Held(cache, *newcomer), static_cast<int>(*newcomer));
}

}  // namespace
}  // namespace tev::cache
