// SPDX-License-Identifier: MIT
// `Set`: an unordered hash set of values of one element type.
//
// Each element is held at most once and the set has no order of its own: the
// order of `List()` is unspecified and may change as the set changes. A
// default-constructed set is empty and ready for use. The JSON form is an
// array of the elements' own JSON forms; only texts and numbers are sorted.
// `UnmarshalJSON` replaces the contents and, on failure, leaves the set as it
// was. A set holds no lock: whoever shares one between threads guards it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tev/errors/error.h"
#include "tev/math/set/element.h"
#include "tev/utils/json/strict.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::set {

template <class T, class Hash = Hasher<T>>
class Set {
 public:
  Set() = default;
  // An empty set with room for `size` elements.
  explicit Set(std::size_t size) { elements_.reserve(size); }

  template <class... E>
  static Set Of(const E&... elements) {
    Set s(sizeof...(elements));
    s.Add(elements...);
    return s;
  }

  // Inserts each element; one already present is left as it is.
  template <class... E>
  void Add(const E&... elements) {
    (elements_.insert(static_cast<const T&>(elements)), ...);
  }

  bool Contains(const T& element) const { return elements_.contains(element); }

  // Removing an absent element does nothing.
  void Remove(const T& element) { elements_.erase(element); }

  std::size_t Len() const { return elements_.size(); }

  void Clear() { elements_.clear(); }

  // Every element once, in the set's iteration order.
  std::vector<T> List() const { return std::vector<T>(elements_.begin(), elements_.end()); }

  Result<std::string> MarshalJSON() const {
    std::vector<T> list = List();
    if constexpr (kSortedInJSON<T>) SortForJSON(std::span<T>(list));
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
      Result<std::string> item = MarshalElement(list[i]);
      if (!item) return std::unexpected(item.error());
      if (i > 0) out += ',';
      out += *item;
    }
    out += ']';
    return out;
  }

  // Replaces the contents by the elements of a JSON array; "null" empties the
  // set. On any error the set keeps its earlier contents.
  Error UnmarshalJSON(std::string_view text) {
    if (Error err = json::Validate(text)) return err;
    const std::string_view value = json::Trim(text);
    if (value == "null") {
      elements_.clear();
      return {};
    }
    if (value.front() != '[') {
      return errors::New("JSON value " + json::Excerpt(value) + " is not an array");
    }
    const std::vector<std::string_view> items = json::ArrayItems(value);
    Set decoded(items.size());
    for (const std::string_view item : items) {
      T element{};
      if (Error err = UnmarshalElement(item, element)) return err;
      decoded.Add(element);
    }
    *this = std::move(decoded);
    return {};
  }
  Error UnmarshalJSON(std::span<const std::uint8_t> bytes) {
    return UnmarshalJSON(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  friend bool operator==(const Set& a, const Set& b) { return a.elements_ == b.elements_; }

  auto begin() const { return elements_.begin(); }
  auto end() const { return elements_.end(); }

 private:
  std::unordered_set<T, Hash> elements_;
};

}  // namespace tev::set
#pragma GCC visibility pop
