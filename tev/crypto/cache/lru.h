// SPDX-License-Identifier: MIT
// LRU: a bounded, thread-safe least-recently-used cache.
//
// Holds at most `Size()` entries once a `Put` has returned (a requested size
// of 0 or less becomes 1). `Put`, `Get` and `Len` take constant time (bucket
// growth is amortised) and each holds the cache's one mutex for its whole
// duration, so an `LRU` may be shared freely between threads; the only user
// code that runs under the lock is the key's hash and equality and the
// copying, moving and destruction of keys and values. `Get` refreshes the
// entry it finds, which is why it takes the same exclusive lock as `Put`.
//
// Lookups are heterogeneous when the hash and the equality allow it: an
// `LRU<std::string, V>` is searched with a `std::string_view`, so a hit
// allocates nothing (provided copying `V` allocates nothing, as with a
// `std::shared_ptr`). Only `Put` throws: allocation failure, which leaves the
// cache unchanged, and whatever the key's or value's own construction or
// assignment throws, after which the cache is still consistent (`Len` counts
// exactly the entries that can be found; the entry being replaced or evicted
// may be lost).
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tev::cache {

// The default hash: transparent for text keys, `std::hash` otherwise.
template <class K>
struct DefaultHash : std::hash<K> {};

template <>
struct DefaultHash<std::string> {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

template <class K, class V, class Hash = DefaultHash<K>, class KeyEqual = std::equal_to<>>
class LRU {
 public:
  // A cache that keeps at most `size` entries; `size` <= 0 means 1.
  explicit LRU(int size) : size_(size <= 0 ? 1 : size) {}

  LRU(const LRU&) = delete;
  LRU& operator=(const LRU&) = delete;

  // Inserts `key` as the most recently used entry, or refreshes it and
  // replaces its value when present. Evicts the least recently used entry
  // when the cache would otherwise exceed its size. `key` may be anything a
  // key can be built from and assigned from (a `std::string_view` for text
  // keys): a full cache reuses the evicted entry's key storage.
  template <class Q = K>
    requires std::constructible_from<K, Q&&> && std::assignable_from<K&, Q&&>
  void Put(Q&& key, V value) {
    const std::lock_guard lock(mu_);
    const std::size_t hash = Hash{}(key);
    if (entry* found = Find(key, hash)) {
      // The value first: if its assignment throws, the entry keeps its place.
      found->value = std::move(value);
      MoveToFront(found);
      return;
    }
    entry* e = nullptr;
    if (storage_.size() < static_cast<std::size_t>(size_)) {
      // Still filling up: everything that can fail is done before the cache
      // changes.
      GrowBucketsFor(storage_.size() + 1);
      storage_.reserve(storage_.size() + 1);
      auto fresh =
          std::make_unique<entry>(entry{.key = K(std::forward<Q>(key)), .value = std::move(value)});
      e = fresh.get();
      storage_.push_back(std::move(fresh));
    } else {
      // Full: the least recently used entry leaves, and its slot takes the
      // new key and value, so a full cache stops allocating entries.
      e = back_;
      Unchain(e);
      Unlink(e);
      try {
        e->key = std::forward<Q>(key);
        e->value = std::move(value);
      } catch (...) {
        // The evicted entry is gone either way; its slot goes too, so that
        // every entry counted by `Len` can still be found.
        Discard(e);
        throw;
      }
    }
    e->hash = hash;
    Chain(e);
    PushFront(e);
  }

  // The value stored under `key`, which becomes the most recently used
  // entry; nothing when absent.
  template <class Q>
  std::optional<V> Get(const Q& key) {
    const std::lock_guard lock(mu_);
    entry* found = Find(key, Hash{}(key));
    if (found == nullptr) return std::nullopt;
    MoveToFront(found);
    return found->value;
  }

  // The number of entries.
  int Len() const {
    const std::lock_guard lock(mu_);
    return static_cast<int>(storage_.size());
  }

  // The capacity.
  int Size() const { return size_; }

 private:
  // One cached entry: its key and value, its place in the recency list and
  // in its bucket's chain, and its hash so that chains are walked without
  // reading other entries' keys.
  // Its members' operations may throw (a key or value type's own); `Put`
  // keeps the cache consistent when they do.
  struct entry {  // NOLINT(bugprone-exception-escape)
    K key;
    V value;
    std::size_t hash = 0;
    entry* prev = nullptr;   // towards the most recently used
    entry* next = nullptr;   // towards the least recently used
    entry* chain = nullptr;  // next entry in the same bucket
  };

  template <class Q>
  entry* Find(const Q& key, std::size_t hash) const {
    if (buckets_.empty()) return nullptr;
    for (entry* e = buckets_[hash & (buckets_.size() - 1)]; e != nullptr; e = e->chain) {
      if (e->hash == hash && KeyEqual{}(e->key, key)) return e;
    }
    return nullptr;
  }

  // Keeps at most one entry per two buckets; the bucket count is a power of
  // two so that a bucket is the hash's low bits.
  void GrowBucketsFor(std::size_t count) {
    if (2 * count <= buckets_.size()) return;
    std::size_t n = buckets_.empty() ? 16 : buckets_.size();
    while (n < 2 * count) n *= 2;
    std::vector<entry*> grown(n, nullptr);
    for (entry* e = front_; e != nullptr; e = e->next) {
      entry*& head = grown[e->hash & (n - 1)];
      e->chain = head;
      head = e;
    }
    buckets_ = std::move(grown);
  }

  void Chain(entry* e) {
    entry*& head = buckets_[e->hash & (buckets_.size() - 1)];
    e->chain = head;
    head = e;
  }

  void Unchain(entry* e) {
    entry** link = &buckets_[e->hash & (buckets_.size() - 1)];
    while (*link != e) link = &(*link)->chain;
    *link = e->chain;
    e->chain = nullptr;
  }

  void PushFront(entry* e) {
    e->prev = nullptr;
    e->next = front_;
    if (front_ != nullptr) front_->prev = e;
    front_ = e;
    if (back_ == nullptr) back_ = e;
  }

  void Unlink(entry* e) {
    (e->prev != nullptr ? e->prev->next : front_) = e->next;
    (e->next != nullptr ? e->next->prev : back_) = e->prev;
    e->prev = e->next = nullptr;
  }

  // Destroys an entry that is in neither the recency list nor a chain.
  void Discard(entry* e) noexcept {
    for (auto it = storage_.begin(); it != storage_.end(); ++it) {
      if (it->get() == e) {
        storage_.erase(it);
        return;
      }
    }
  }

  void MoveToFront(entry* e) {
    if (e == front_) return;
    Unlink(e);
    PushFront(e);
  }

  const int size_;
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<entry>> storage_;  // owns the entries; never shrinks
  std::vector<entry*> buckets_;
  entry* front_ = nullptr;  // most recently used
  entry* back_ = nullptr;   // least recently used
};

// A new empty cache of at most `size` entries (at least 1).
template <class K, class V, class Hash = DefaultHash<K>, class KeyEqual = std::equal_to<>>
LRU<K, V, Hash, KeyEqual> NewLRU(int size) {
  return LRU<K, V, Hash, KeyEqual>(size);
}

}  // namespace tev::cache
