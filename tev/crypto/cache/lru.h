// LRU: a bounded, thread-safe least-recently-used cache.
//
// Holds at most `Size()` entries once a `Put` has returned (a requested size
// of 0 or less becomes 1). `Put`, `Get` and `Len` take constant time and each
// holds the cache's one mutex for its whole duration, so an `LRU` may be
// shared freely between threads; no user code runs under the lock except the
// key's hash, equality and the value's copy. `Get` refreshes the entry it
// finds, which is why it takes the same exclusive lock as `Put`.
//
// Lookups are heterogeneous when the hash and the equality allow it: an
// `LRU<std::string, V>` is searched with a `std::string_view`, so a hit
// allocates nothing (provided copying `V` allocates nothing, as with a
// `std::shared_ptr`). Nothing here throws except allocation failure in `Put`.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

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
  explicit LRU(int size) : size_(size <= 0 ? 1 : size) {
    items_.reserve(static_cast<std::size_t>(size_) + 1);
  }

  LRU(const LRU&) = delete;
  LRU& operator=(const LRU&) = delete;

  // Inserts `key` as the most recently used entry, or refreshes it and
  // replaces its value when present. Evicts the least recently used entry
  // when the cache would otherwise exceed its size.
  void Put(K key, V value) {
    const std::lock_guard lock(mu_);
    if (const auto it = items_.find(KeyRef{&key}); it != items_.end()) {
      eviction_.splice(eviction_.begin(), eviction_, it->second);
      it->second->value = std::move(value);
      return;
    }
    eviction_.push_front(entry{std::move(key), std::move(value)});
    try {
      items_.emplace(KeyRef{&eviction_.front().key}, eviction_.begin());
    } catch (...) {
      eviction_.pop_front();
      throw;
    }
    if (eviction_.size() > static_cast<std::size_t>(size_)) {
      items_.erase(KeyRef{&eviction_.back().key});
      eviction_.pop_back();
    }
  }

  // The value stored under `key`, which becomes the most recently used
  // entry; nothing when absent.
  template <class Q>
  std::optional<V> Get(const Q& key) {
    const std::lock_guard lock(mu_);
    const auto it = items_.find(key);
    if (it == items_.end()) return std::nullopt;
    eviction_.splice(eviction_.begin(), eviction_, it->second);
    return it->second->value;
  }

  // The number of entries.
  int Len() const {
    const std::lock_guard lock(mu_);
    return static_cast<int>(items_.size());
  }

  // The capacity.
  int Size() const { return size_; }

 private:
  struct entry {
    K key;
    V value;
  };
  using List = std::list<entry>;

  // The map refers to the key stored in the list node, so each key is kept
  // once; list nodes never move, and a map slot is erased before its node.
  struct KeyRef {
    const K* key;
  };
  struct RefHash {
    using is_transparent = void;
    std::size_t operator()(KeyRef r) const { return Hash{}(*r.key); }
    template <class Q>
    std::size_t operator()(const Q& q) const {
      return Hash{}(q);
    }
  };
  struct RefEqual {
    using is_transparent = void;
    bool operator()(KeyRef a, KeyRef b) const { return KeyEqual{}(*a.key, *b.key); }
    template <class Q>
    bool operator()(KeyRef a, const Q& b) const {
      return KeyEqual{}(*a.key, b);
    }
    template <class Q>
    bool operator()(const Q& a, KeyRef b) const {
      return KeyEqual{}(a, *b.key);
    }
  };

  const int size_;
  mutable std::mutex mu_;
  std::unordered_map<KeyRef, typename List::iterator, RefHash, RefEqual> items_;
  List eviction_;  // front: most recently used
};

// A new empty cache of at most `size` entries (at least 1).
template <class K, class V, class Hash = DefaultHash<K>, class KeyEqual = std::equal_to<>>
LRU<K, V, Hash, KeyEqual> NewLRU(int size) {
  return LRU<K, V, Hash, KeyEqual>(size);
}

}  // namespace tev::cache
