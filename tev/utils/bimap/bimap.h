// SPDX-License-Identifier: MIT
// `BiMap`: a one-to-one map between keys and values, searchable both ways.
//
// Two hash maps, `keyToValue` and `valueToKey`, are kept exact inverses of
// each other: each key has one value and each value one key. `Put` removes
// whatever pairs stand in the way of a new pair and reports them. The JSON
// form is an object named by the keys' decimal (or text) forms; decoding it
// refuses an object that is not one-to-one (`errNotBijective`), a decimal
// name that is not the shortest form of its key ("01", "-0") and two names
// for one key, and leaves the map as it was on any error. A map holds no lock: whoever shares one
// between threads guards it.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tev/errors/error.h"
#include "tev/math/set/element.h"
#include "tev/utils/json/strict.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::bimap {

inline constinit const errors::Sentinel errNotBijective{"map not bijective"};

// A pair that `Put` removed.
template <class K, class V>
struct Entry {
  K Key;
  V Value;

  friend bool operator==(const Entry&, const Entry&) = default;
};

template <class K, class V, class KeyHash = set::Hasher<K>, class ValueHash = set::Hasher<V>>
class BiMap {
 public:
  static BiMap New() { return BiMap(); }

  // Makes (key, value) a pair. Returns the pairs removed to keep the map
  // one-to-one: first the key's old pair, then the value's old pair.
  std::vector<Entry<K, V>> Put(const K& key, const V& value) {
    std::vector<Entry<K, V>> removed;
    if (auto old_value = DeleteKey(key)) removed.push_back({key, *std::move(old_value)});
    if (auto old_key = DeleteValue(value)) removed.push_back({*std::move(old_key), value});
    keyToValue.emplace(key, value);
    valueToKey.emplace(value, key);
    return removed;
  }

  std::optional<K> GetKey(const V& value) const {
    const auto it = valueToKey.find(value);
    if (it == valueToKey.end()) return std::nullopt;
    return it->second;
  }

  std::optional<V> GetValue(const K& key) const {
    const auto it = keyToValue.find(key);
    if (it == keyToValue.end()) return std::nullopt;
    return it->second;
  }

  bool HasKey(const K& key) const { return keyToValue.contains(key); }
  bool HasValue(const V& value) const { return valueToKey.contains(value); }

  // Removes the key's pair; returns the value it was paired with.
  std::optional<V> DeleteKey(const K& key) {
    const auto it = keyToValue.find(key);
    if (it == keyToValue.end()) return std::nullopt;
    V value = std::move(it->second);
    keyToValue.erase(it);
    valueToKey.erase(value);
    return value;
  }

  // Removes the value's pair; returns the key it was paired with.
  std::optional<K> DeleteValue(const V& value) {
    const auto it = valueToKey.find(value);
    if (it == valueToKey.end()) return std::nullopt;
    K key = std::move(it->second);
    valueToKey.erase(it);
    keyToValue.erase(key);
    return key;
  }

  std::size_t Len() const { return keyToValue.size(); }

  // An object with one member per pair, named by the key, members sorted by
  // name.
  Result<std::string> MarshalJSON() const {
    std::vector<std::pair<std::string, std::string>> members;
    members.reserve(keyToValue.size());
    for (const auto& [key, value] : keyToValue) {
      Result<std::string> v = set::MarshalElement(value);
      if (!v) return std::unexpected(v.error());
      members.emplace_back(KeyText(key), *std::move(v));
    }
    set::SortForJSON(std::span<std::pair<std::string, std::string>>(members));
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += ',';
      Result<std::string> name = set::MarshalElement(members[i].first);
      if (!name) return std::unexpected(name.error());
      out += *name;
      out += ':';
      out += members[i].second;
    }
    out += '}';
    return out;
  }

  // Replaces both directions from a JSON object; "null" changes nothing.
  Error UnmarshalJSON(std::string_view text) {
    if (text == "null") return {};
    if (Error err = json::Validate(text)) return err;
    const std::string_view object = json::Trim(text);
    if (object.front() != '{') {
      return errors::New("JSON value " + json::Excerpt(object) + " is not an object");
    }
    const std::vector<json::Member> members = json::ObjectMembers(object);
    decltype(keyToValue) forward;
    forward.reserve(members.size());
    for (const json::Member& member : members) {
      std::string name;
      if (Error err = set::UnmarshalElement(member.name, name)) return err;
      K key{};
      if (Error err = KeyFromText(name, key)) return err;
      V value{};
      if (Error err = set::UnmarshalElement(member.value, value)) return err;
      // Two names for one key (a repeated name, or one spelled with
      // escapes) would silently lose one of the two values.
      if (!forward.emplace(std::move(key), std::move(value)).second) {
        return errors::New("JSON member name \"" + json::Excerpt(name) +
                           "\" names a key already read");
      }
    }
    decltype(valueToKey) reverse;
    reverse.reserve(forward.size());
    for (const auto& [key, value] : forward) reverse.emplace(value, key);
    if (reverse.size() != forward.size()) return errNotBijective;
    keyToValue = std::move(forward);
    valueToKey = std::move(reverse);
    return {};
  }
  Error UnmarshalJSON(std::span<const std::uint8_t> bytes) {
    return UnmarshalJSON(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

 private:
  static std::string KeyText(const K& key) {
    if constexpr (std::is_integral_v<K> && !std::is_same_v<K, bool>) {
      return std::to_string(key);
    } else {
      static_assert(std::is_same_v<K, std::string>, "keys need a decimal or text form");
      return key;
    }
  }

  static Error KeyFromText(const std::string& text, K& key) {
    if constexpr (std::is_integral_v<K> && !std::is_same_v<K, bool>) {
      const char* end = text.data() + text.size();
      const auto [ptr, ec] = std::from_chars(text.data(), end, key);
      // One text per key: the decimal form without leading zeros or "-0".
      if (text.empty() || ec != std::errc() || ptr != end || text != std::to_string(key)) {
        return errors::New("JSON member name \"" + json::Excerpt(text) + "\" is not a valid key");
      }
      return {};
    } else {
      key = text;
      return {};
    }
  }

  std::unordered_map<K, V, KeyHash> keyToValue;
  std::unordered_map<V, K, ValueHash> valueToKey;
};

}  // namespace tev::bimap
#pragma GCC visibility pop
