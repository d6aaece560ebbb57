// SPDX-License-Identifier: MIT
// ShardedLRU: a bounded, thread-safe, approximately least-recently-used cache
// for keys of one fixed length, whose warm hits scale with the number of
// threads.
//
// The recovery caches are read far more often than they are written, from
// many threads at once, and a hit must cost almost nothing next to a
// verification. A single `LRU` serialises every hit on one mutex and rewrites
// its recency list, so the lock's cache line and the list's nodes move
// between cores on every hit, and adding threads made hits slower. This
// cache avoids both:
//
// - The entries are split between independent shards, each with its own
//   mutex; a key's shard is chosen by its hash, and the capacity is split
//   between the shards so that the total never exceeds `Size()`. Small caches
//   have fewer shards (a shard keeps at least `kMinShardEntries` entries; a
//   cache below twice that has one shard).
// - A hit on an entry in the more recently used half of its shard leaves the
//   recency order as it is. An entry found in the older half moves to the
//   front as in an `LRU`. Eviction takes the least recently used entry of the
//   key's shard, where an entry hit while in the newer half counts as used
//   when it last went to the front; an entry used within the last
//   capacity/2 insertions into its shard is therefore never evicted.
// - Lookups first walk the shard without its lock and without writing any
//   shared memory: each entry's key, hash, chain link and summary sit in
//   atomic words guarded by a sequence number (a seqlock) that writers,
//   under the shard's mutex, make odd while they change the entry. `Peek`
//   answers a hit from there with a small trivially copyable summary of the
//   value (for the recovery caches: the signer's address), and every lookup
//   answers a miss from there; a walk that completes cleanly never misses a
//   key that was held throughout it. A walk that overlaps a change, and (for
//   `Get` and `Visit`, which hand out the value itself) any hit, is answered
//   under the mutex instead. So a warm hit writes nothing, and a miss locks
//   only to store.
// - Nothing but `Get`, `Visit` and `Len` waits for a shard's mutex. A `Peek`
//   hit in the older half moves its entry to the front only if the mutex is
//   free, and a `Put` that finds it held is dropped: a cache only saves work,
//   and on a loaded machine waiting for a holder the scheduler has put to
//   sleep costs more than a later recovery. (Two threads that store the same
//   key at once may therefore store it once.)

// Results never depend on the structure: a lookup finds a key exactly when it
// is held, and gives the value last stored under it. Every operation takes
// constant time and holds at most one shard's mutex at a time (`Len` visits
// the shards in turn). Storage for the whole capacity is allocated when the
// cache is made; entries are reused in place and never freed before the
// cache, so `Put` and hits allocate nothing and nothing but the constructor
// throws. Under a shard's mutex run only the copying, moving and destruction
// of values and the function given to `Visit`, which must not call back into
// the cache.
//
// Keys are byte strings of exactly `KeyLen` bytes; a key of another length is
// never stored and never found. `Summarize` maps a value to its summary when
// it is put. `Hooks` is for tests only (see `NoHooks`).
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tev/crypto/hashing/keyed_hash.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::cache {

// The points inside a `ShardedLRU` at which a test can stop a thread, to
// make one interleaving of a lock-free lookup and a writer happen every time.
enum class HookPoint {
  kWalkStarted,  // a lock-free lookup is about to walk bucket `n` of its shard
  kOnEntry,      // it stands on an entry, before reading its sequence number
  kWalkEnded,    // it has finished its walk (with or without an answer)
  kSummaryWord,  // a writer, under the mutex, has just stored word `n` of an
                 // entry's summary (its sequence number is odd)
};

// The hooks of every cache outside tests: nothing, compiled away. A test
// instantiates the cache with a type whose static `At(HookPoint, n)` waits
// or records there.
struct NoHooks {
  static void At(HookPoint /*point*/, std::size_t /*n*/) {}
};

template <std::size_t KeyLen, class V, class Summary, class Summarize, class Hooks = NoHooks>
  requires std::is_trivially_copyable_v<Summary> && std::is_default_constructible_v<Summary> &&
           std::is_nothrow_move_assignable_v<V> && std::is_default_constructible_v<V> &&
           std::is_invocable_r_v<Summary, const Summarize&, const V&> &&
           std::is_invocable_v<decltype(&Hooks::At), HookPoint, std::size_t>
class ShardedLRU {
 public:
  // The most shards a cache is split into.
  static constexpr int kMaxShards = 8;
  // The fewest entries a shard holds when there is more than one shard.
  static constexpr int kMinShardEntries = 32;

  // A cache that keeps at most `size` entries in total; `size` <= 0 means 1.
  explicit ShardedLRU(int size) : size_(size <= 0 ? 1 : size) {
    int shards = 1;
    while (shards < kMaxShards && size_ / (2 * shards) >= kMinShardEntries) shards *= 2;
    shard_bits_ = std::countr_zero(static_cast<unsigned>(shards));
    const auto count = static_cast<std::size_t>(shards);
    const auto total = static_cast<std::size_t>(size_);
    shards_ = std::make_unique<Shard[]>(count);
    for (std::size_t i = 0; i < count; ++i) {
      shards_[i].Reserve(total / count + (i < total % count ? 1 : 0));
    }
  }

  ShardedLRU(const ShardedLRU&) = delete;
  ShardedLRU& operator=(const ShardedLRU&) = delete;

  // Inserts `key` as the most recently used entry of its shard, or refreshes
  // it and replaces its value when present. Evicts the shard's least
  // recently used entry when the shard is full. A key of another length than
  // `KeyLen` is ignored, and so is a store that finds its shard's mutex held
  // by another thread: a store only saves later work, and waiting for a
  // holder that the scheduler has put to sleep costs far more than that.
  void Put(std::string_view key, V value) {
    if (key.size() != KeyLen) return;
    const Words words = ToWords(key);
    const Summary summary = Summarize{}(std::as_const(value));
    const std::size_t hash = HashOf(key);
    ShardFor(hash).Put(words, hash, std::move(value), summary);
  }

  // A copy of the value stored under `key`, which is refreshed as described
  // above; nothing when absent.
  std::optional<V> Get(std::string_view key) {
    std::optional<V> out;
    Visit(key, [&out](const V& value) { out = value; });
    return out;
  }

  // Calls `f(value)` with the value stored under `key`, under the shard's
  // mutex, and returns true; returns false without calling `f` when absent
  // (found without the lock, as for `Peek`).
  template <class F>
  bool Visit(std::string_view key, F&& f) {
    if (key.size() != KeyLen) return false;
    const std::size_t hash = HashOf(key);
    const Words words = ToWords(key);
    Shard& shard = ShardFor(hash);
    if (shard.TryFind(words, hash, nullptr) == Probe::kMiss) return false;
    // A hit hands out the value itself, which only the mutex guards.
    return shard.Locked(words, hash,
                        [&f](const entry& e) { std::forward<F>(f)(std::as_const(e.value)); });
  }

  // The summary of the value stored under `key`; nothing when absent. A hit
  // in the newer half of its shard takes no lock and writes nothing, and
  // neither does a miss.
  std::optional<Summary> Peek(std::string_view key) {
    if (key.size() != KeyLen) return std::nullopt;
    const std::size_t hash = HashOf(key);
    const Words words = ToWords(key);
    Shard& shard = ShardFor(hash);
    Summary summary;
    switch (shard.TryFind(words, hash, &summary)) {
      case Probe::kHit:
        return summary;
      case Probe::kOlder:
        // Moved to the front if the shard is free; a busy shard only
        // skips the refresh.
        shard.TryRefresh(words, hash);
        return summary;
      case Probe::kMiss:
        return std::nullopt;
      case Probe::kUnsure:
        break;
    }
    std::optional<Summary> out;
    shard.Locked(words, hash, [&out](const entry& e) { out = ReadSummary(&e); });
    return out;
  }

  // The number of entries.
  int Len() const {
    int total = 0;
    for (std::size_t i = 0; i < NumShards(); ++i) total += shards_[i].Len();
    return total;
  }

  // The capacity: the most entries held in total.
  int Size() const { return size_; }

  // The number of shards (a power of two).
  int Shards() const { return static_cast<int>(NumShards()); }

 private:
  static constexpr std::size_t kCacheLine = 64;
  static constexpr std::size_t kKeyWords = (KeyLen + 7) / 8;
  static constexpr std::size_t kSummaryWords = (sizeof(Summary) + 7) / 8;
  using Words = std::array<std::uint64_t, kKeyWords>;

  static Words ToWords(std::string_view key) {
    Words words{};
    // Byte access to the words is allowed through `char`.
    key.copy(reinterpret_cast<char*>(words.data()), KeyLen);
    return words;
  }

  // Keyed: the keys are signatures and digests that others choose, and a
  // key's shard and bucket must not be theirs to pick.
  static std::size_t HashOf(std::string_view key) {
    return static_cast<std::size_t>(hashing::KeyedHash(key));
  }

  // kOlder: found, in the older half of its shard.
  enum class Probe { kHit, kOlder, kMiss, kUnsure };

  struct entry {
    // Even while the entry is stable; odd while a writer changes the fields
    // below it that a lock-free reader reads.
    std::atomic<std::uint64_t> seq{0};
    std::array<std::atomic<std::uint64_t>, kKeyWords> key{};
    std::array<std::atomic<std::uint64_t>, kSummaryWords> summary{};
    std::atomic<std::size_t> hash{0};
    std::atomic<entry*> chain{nullptr};  // next entry in the same bucket
    // The shard's tick when this entry last went to the front.
    std::atomic<std::uint64_t> stamp{0};
    // Only under the shard's mutex.
    V value{};
    entry* prev = nullptr;  // towards the most recently used
    entry* next = nullptr;  // towards the least recently used
  };

  static Summary ReadSummary(const entry* e) {
    std::array<std::uint64_t, kSummaryWords> words;
    for (std::size_t i = 0; i < kSummaryWords; ++i) {
      words[i] = e->summary[i].load(std::memory_order_acquire);
    }
    Summary out;
    std::memcpy(static_cast<void*>(&out), words.data(), sizeof(Summary));
    return out;
  }

  // One independent LRU over its part of the keys. The mutex sits alone on
  // its cache line, since every locked operation writes it; a lock-free hit
  // reads only the lines after it.
  class alignas(kCacheLine) Shard {
   public:
    void Reserve(std::size_t capacity) {
      capacity_ = capacity;
      entries_ = std::make_unique<entry[]>(capacity);
      std::size_t buckets = 1;
      while (buckets < 2 * capacity) buckets *= 2;
      bucket_mask_ = buckets - 1;
      buckets_ = std::make_unique<std::atomic<entry*>[]>(buckets);
    }

    void Put(const Words& key, std::size_t hash, V value, const Summary& summary) {
      const std::unique_lock lock(mu_, std::try_to_lock);
      if (!lock.owns_lock()) return;
      entry* e = FindLocked(key, hash);
      if (e == nullptr) {
        if (used_ < capacity_) {
          // Not reachable by readers before it is chained.
          e = &entries_[used_++];
          BeginWrite(e);
          WriteFields(e, key, hash, summary);
          EndWrite(e);
          Chain(e);
        } else {
          // Full: the least recently used entry leaves and its slot takes
          // the new key, all inside one odd sequence number, so that a
          // reader standing on it sees that it moved.
          e = back_;
          BeginWrite(e);
          Unchain(e);
          Unlink(e);
          --len_;
          WriteFields(e, key, hash, summary);
          Chain(e);
          EndWrite(e);
        }
        ++len_;
      } else {
        BeginWrite(e);
        WriteFields(e, key, hash, summary);
        EndWrite(e);
        Unlink(e);
      }
      e->value = std::move(value);
      PushFront(e);
    }

    // Moves `key` to the front if it is held in the older half and the mutex
    // is free; otherwise does nothing.
    void TryRefresh(const Words& key, std::size_t hash) {
      const std::unique_lock lock(mu_, std::try_to_lock);
      if (!lock.owns_lock()) return;
      entry* e = FindLocked(key, hash);
      if (e != nullptr && !Recent(e)) {
        Unlink(e);
        PushFront(e);
      }
    }

    // Finds `key` under the mutex, moves it to the front unless it is in the
    // newer half, and calls `f(entry)`; false when absent.
    template <class F>
    bool Locked(const Words& key, std::size_t hash, F&& f) {
      const std::lock_guard lock(mu_);
      entry* e = FindLocked(key, hash);
      if (e == nullptr) return false;
      if (!Recent(e)) {
        Unlink(e);
        PushFront(e);
      }
      std::forward<F>(f)(std::as_const(*e));
      return true;
    }

    // A lookup without the lock: a hit in the newer or the older half (its
    // summary in `*summary` when given), a miss, or unsure when a writer
    // changed what the walk read.
    //
    // Every entry the walk stands on is checked to have been stable (the
    // same even sequence number before and after) and in this bucket while
    // its fields and its successor were read. Entries are only ever added at
    // a bucket's head and a present key's entry never moves, so such a walk
    // that ends finds every key that stayed in the bucket throughout.
    Probe TryFind(const Words& key, std::size_t hash, Summary* summary) const {
      const std::size_t bucket = hash & bucket_mask_;
      Hooks::At(HookPoint::kWalkStarted, bucket);
      const Probe probe = Walk(key, hash, bucket, summary);
      Hooks::At(HookPoint::kWalkEnded, 0);
      return probe;
    }

    int Len() const {
      const std::lock_guard lock(mu_);
      return static_cast<int>(len_);
    }

   private:
    Probe Walk(const Words& key, std::size_t hash, std::size_t bucket, Summary* summary) const {
      std::size_t steps = 0;
      for (const entry* e = buckets_[bucket].load(std::memory_order_acquire); e != nullptr;) {
        // A walk longer than the shard can hold means writers keep moving
        // entries under it.
        if (++steps > capacity_ + 1) return Probe::kUnsure;
        Hooks::At(HookPoint::kOnEntry, 0);
        const std::uint64_t before = e->seq.load(std::memory_order_acquire);
        if ((before & 1) != 0) return Probe::kUnsure;
        const std::size_t found = e->hash.load(std::memory_order_acquire);
        const bool match = found == hash && SameKey(e, key);
        if (match && summary != nullptr) *summary = ReadSummary(e);
        const bool recent = match && Recent(e);
        const entry* next = e->chain.load(std::memory_order_acquire);
        // The loads above are acquire loads, so this one cannot move before
        // them: an unchanged even number means they saw one whole version.
        if (e->seq.load(std::memory_order_relaxed) != before || (found & bucket_mask_) != bucket) {
          return Probe::kUnsure;
        }
        if (match) return recent ? Probe::kHit : Probe::kOlder;
        e = next;
      }
      return Probe::kMiss;
    }

    // True when the entry is in the newer half: its distance from the front
    // is at most the number of entries that went to the front after it.
    bool Recent(const entry* e) const {
      return tick_.load(std::memory_order_relaxed) - e->stamp.load(std::memory_order_relaxed) <
             capacity_ / 2;
    }

    static bool SameKey(const entry* e, const Words& key) {
      for (std::size_t i = 0; i < kKeyWords; ++i) {
        if (e->key[i].load(std::memory_order_acquire) != key[i]) return false;
      }
      return true;
    }

    // Writers change an entry's key, summary, hash or chain only between
    // these two, which make its sequence number odd and even again. The
    // changes are release stores, so a reader that sees any of them also
    // sees the odd number.
    static void BeginWrite(entry* e) {
      e->seq.store(e->seq.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    static void EndWrite(entry* e) {
      e->seq.store(e->seq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    static void WriteFields(entry* e, const Words& key, std::size_t hash, const Summary& summary) {
      for (std::size_t i = 0; i < kKeyWords; ++i) {
        e->key[i].store(key[i], std::memory_order_release);
      }
      std::array<std::uint64_t, kSummaryWords> words{};
      std::memcpy(words.data(), static_cast<const void*>(&summary), sizeof(Summary));
      for (std::size_t i = 0; i < kSummaryWords; ++i) {
        e->summary[i].store(words[i], std::memory_order_release);
        Hooks::At(HookPoint::kSummaryWord, i);
      }
      e->hash.store(hash, std::memory_order_release);
    }

    entry* FindLocked(const Words& key, std::size_t hash) const {
      for (entry* e = buckets_[hash & bucket_mask_].load(std::memory_order_relaxed); e != nullptr;
           e = e->chain.load(std::memory_order_relaxed)) {
        if (e->hash.load(std::memory_order_relaxed) == hash && SameKey(e, key)) return e;
      }
      return nullptr;
    }

    void Chain(entry* e) {
      std::atomic<entry*>& head = buckets_[e->hash.load(std::memory_order_relaxed) & bucket_mask_];
      e->chain.store(head.load(std::memory_order_relaxed), std::memory_order_release);
      head.store(e, std::memory_order_release);
    }

    void Unchain(entry* e) {
      std::atomic<entry*>* link = &buckets_[e->hash.load(std::memory_order_relaxed) & bucket_mask_];
      while (link->load(std::memory_order_relaxed) != e) {
        link = &link->load(std::memory_order_relaxed)->chain;
      }
      link->store(e->chain.load(std::memory_order_relaxed), std::memory_order_release);
    }

    void PushFront(entry* e) {
      e->prev = nullptr;
      e->next = front_;
      if (front_ != nullptr) front_->prev = e;
      front_ = e;
      if (back_ == nullptr) back_ = e;
      const std::uint64_t tick = tick_.load(std::memory_order_relaxed) + 1;
      tick_.store(tick, std::memory_order_relaxed);
      e->stamp.store(tick, std::memory_order_relaxed);
    }

    void Unlink(entry* e) {
      (e->prev != nullptr ? e->prev->next : front_) = e->next;
      (e->next != nullptr ? e->next->prev : back_) = e->prev;
      e->prev = e->next = nullptr;
    }

    mutable std::mutex mu_;
    // Read by lock-free hits; written under the mutex.
    alignas(kCacheLine) std::atomic<std::uint64_t> tick_{0};
    std::size_t capacity_ = 1;
    std::size_t bucket_mask_ = 0;
    std::unique_ptr<std::atomic<entry*>[]> buckets_;
    std::unique_ptr<entry[]> entries_;
    // Only under the mutex.
    std::size_t used_ = 0;  // entries taken from `entries_` so far
    std::size_t len_ = 0;
    entry* front_ = nullptr;  // most recently used
    entry* back_ = nullptr;   // least recently used
  };

  std::size_t NumShards() const { return std::size_t{1} << shard_bits_; }

  // The shard is the high bits of the hash multiplied by an odd constant;
  // the bucket inside a shard is the hash's low bits.
  Shard& ShardFor(std::size_t hash) const {
    if (shard_bits_ == 0) return shards_[0];
    const std::uint64_t mixed = static_cast<std::uint64_t>(hash) * 0x9e3779b97f4a7c15U;
    return shards_[static_cast<std::size_t>(mixed >> (64 - shard_bits_))];
  }

  const int size_;
  int shard_bits_ = 0;
  std::unique_ptr<Shard[]> shards_;
};

}  // namespace tev::cache
#pragma GCC visibility pop
