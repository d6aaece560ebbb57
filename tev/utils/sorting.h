// SPDX-License-Identifier: MIT
// Order checks over lists: strictly ascending, hence free of repeats.
//
// `IsSortedAndUnique` orders elements by their `Compare(other)` member
// (negative, zero or positive, as `ids::ShortID::Compare`);
// `IsSortedAndUniqueOrdered` by the type's own `<` (unsigned for unsigned
// types). Both scan from the front and stop at the first adjacent pair that
// is not strictly ascending; an empty or one-element list passes. Pure
// functions, safe to call from any thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <ranges>
#include <span>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::utils {

template <class T>
concept Comparable = requires(const T& a, const T& b) {
  { a.Compare(b) } -> std::convertible_to<int>;
};

template <class T>
concept Ordered = requires(const T& a, const T& b) {
  { a < b } -> std::convertible_to<bool>;
};

template <class T>
  requires Comparable<T>
bool IsSortedAndUnique(std::span<const T> list) {
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (list[i - 1].Compare(list[i]) >= 0) return false;
  }
  return true;
}

template <class T>
  requires Ordered<T>
bool IsSortedAndUniqueOrdered(std::span<const T> list) {
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (!(list[i - 1] < list[i])) return false;
  }
  return true;
}

// The same checks over any contiguous container (a vector, an array).
template <std::ranges::contiguous_range R>
  requires Comparable<std::ranges::range_value_t<R>>
bool IsSortedAndUnique(const R& list) {
  return IsSortedAndUnique(std::span<const std::ranges::range_value_t<R>>(list));
}

template <std::ranges::contiguous_range R>
  requires Ordered<std::ranges::range_value_t<R>>
bool IsSortedAndUniqueOrdered(const R& list) {
  return IsSortedAndUniqueOrdered(std::span<const std::ranges::range_value_t<R>>(list));
}

}  // namespace tev::utils
#pragma GCC visibility pop
