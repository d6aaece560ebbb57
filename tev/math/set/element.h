// SPDX-License-Identifier: MIT
// Hashing and JSON forms of the elements of `Set` and the keys and values of
// `bimap::BiMap`.
//
// `Hasher<T>` is the process's keyed hash (`hashing::KeyedHasher`): of the
// bytes of a text or fixed byte array (identifiers such as `ids::ShortID`
// derive from `std::array<uint8_t, N>`), of the value of an integer, and
// otherwise of what `std::hash<T>` makes of the value.
//
// An element's JSON form is its own `MarshalJSON()` / `UnmarshalJSON(...)`
// when it has them, and otherwise the plain JSON form of a text, a number or a
// boolean. Readers take the raw text of one item of a validated JSON text
// (`json::Validate`) and never re-serialise it. Failures are error values;
// nothing throws. All functions are pure.
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>  // also declares std::hash, which this header specialises
#include <string_view>
#include <type_traits>
#include <utility>

#include "tev/crypto/hashing/keyed_hash.h"
#include "tev/errors/error.h"
#include "tev/utils/json/strict.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::set {

// A JSON text that is not exactly one JSON value (the shared strict reader's
// error, under the name this directory has always used).
inline constexpr const errors::Sentinel& errMalformedJSON = json::ErrMalformedJSON;

namespace detail {

template <class T>
struct IsExpected : std::false_type {};
template <class V, class E>
struct IsExpected<std::expected<V, E>> : std::true_type {};
template <class V>
struct IsExpected<Result<V>> : std::true_type {};

template <class T>
concept HasMarshalJSON = requires(const T& t) { t.MarshalJSON(); };

template <class T>
concept UnmarshalsText = requires(T& t, std::string_view text) {
  { t.UnmarshalJSON(text) } -> std::convertible_to<Error>;
};

template <class T>
concept UnmarshalsBytes = requires(T& t, std::span<const std::uint8_t> bytes) {
  { t.UnmarshalJSON(bytes) } -> std::convertible_to<Error>;
};

template <class T>
concept PlainNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool> &&
                      !std::is_same_v<T, char> && !std::is_same_v<T, long double>;

template <class T>
std::string JoinText(const T& text) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(text));
  } else {
    return std::string(text.begin(), text.end());
  }
}

// The JSON library stays out of this header: the plain values' JSON texts are
// written and read by these functions (element.cc).

// The JSON text of a text; an error for text that is not valid UTF-8.
Result<std::string> TextJSON(const std::string& text);
std::string BoolJSON(bool value);
std::string IntegerJSON(std::int64_t value);
std::string UnsignedJSON(std::uint64_t value);
// `value` must be finite.
std::string FloatJSON(double value);
// The refusal of a number that is not finite, printed as {fmt} prints it.
Error UnsupportedNumber(double value);

// What a validated raw JSON item holds, when it is a plain value.
struct PlainItem {
  enum class Kind { kOther, kText, kBool, kUnsigned, kInteger, kFloat };
  Kind kind = Kind::kOther;
  std::string text;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t integer_value = 0;
  double float_value = 0;
};
PlainItem ReadPlainItem(std::string_view raw);

}  // namespace detail

// Elements whose JSON list form is sorted: texts and numbers.
template <class T>
inline constexpr bool kSortedInJSON = std::is_same_v<T, std::string> || detail::PlainNumber<T>;

// Puts `items` in ascending order, for the JSON list forms: defined (in
// element.cc) for texts and for every number type `kSortedInJSON` admits, so
// that the headers of the sets and maps need not include <algorithm>.
template <class T>
  requires kSortedInJSON<T>
void SortForJSON(std::span<T> items);

// Puts (name, value) pairs in ascending order of name, then value: the
// members of a JSON object form.
void SortForJSON(std::span<std::pair<std::string, std::string>> members);

// The keyed hash (`hashing::KeyedHasher`): elements and keys usually come
// from input, and no choice of them may make a table slow.
template <class T>
struct Hasher : hashing::KeyedHasher<T> {};

// The error for an integer written in a form other than its shortest one.
Error NonCanonical(std::string_view raw);

// The JSON text of one element.
template <class T>
Result<std::string> MarshalElement(const T& value) {
  if constexpr (detail::HasMarshalJSON<T>) {
    auto out = value.MarshalJSON();
    if constexpr (detail::IsExpected<decltype(out)>::value) {
      if (!out) return std::unexpected(out.error());
      return detail::JoinText(*out);
    } else {
      return detail::JoinText(out);
    }
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                       detail::PlainNumber<T>) {
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(value)) {
        return std::unexpected(detail::UnsupportedNumber(static_cast<double>(value)));
      }
    }
    if constexpr (std::is_same_v<T, std::string>) {
      return detail::TextJSON(value);
    } else if constexpr (std::is_same_v<T, bool>) {
      return detail::BoolJSON(value);
    } else if constexpr (std::is_floating_point_v<T>) {
      return detail::FloatJSON(static_cast<double>(value));
    } else if constexpr (std::is_signed_v<T>) {
      return detail::IntegerJSON(static_cast<std::int64_t>(value));
    } else {
      return detail::UnsignedJSON(static_cast<std::uint64_t>(value));
    }
  } else {
    static_assert(sizeof(T) == 0, "element type has no JSON form");
  }
}

// Decodes one JSON item, given as the raw text of a validated JSON value, into
// `out`. Element types with a reader of their own get the raw text as it was
// written; errors quote at most a bounded excerpt of it.
template <class T>
Error UnmarshalElement(std::string_view raw, T& out) {
  if constexpr (detail::UnmarshalsText<T>) {
    return out.UnmarshalJSON(raw);
  } else if constexpr (detail::UnmarshalsBytes<T>) {
    return out.UnmarshalJSON(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
  } else {
    // A validated item parses; its nesting is bounded by the whole text's.
    using Kind = detail::PlainItem::Kind;
    detail::PlainItem item = detail::ReadPlainItem(raw);
    if constexpr (std::is_same_v<T, std::string>) {
      if (item.kind != Kind::kText) {
        return errors::New("JSON value " + json::Excerpt(raw) + " is not a text");
      }
      out = std::move(item.text);
      return {};
    } else if constexpr (std::is_same_v<T, bool>) {
      if (item.kind != Kind::kBool) {
        return errors::New("JSON value " + json::Excerpt(raw) + " is not a boolean");
      }
      out = item.boolean;
      return {};
    } else if constexpr (std::is_integral_v<T>) {
      // Built only when a value does not fit, so a good value costs no text.
      const auto range = [raw] {
        return errors::New("JSON value " + json::Excerpt(raw) + " is not a number that fits " +
                           std::to_string(8 * sizeof(T)) + "-bit " +
                           (std::is_signed_v<T> ? "signed" : "unsigned") + " integers");
      };
      if (item.kind == Kind::kUnsigned) {
        const std::uint64_t v = item.unsigned_value;
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return range();
        out = static_cast<T>(v);
        return {};
      }
      if (item.kind == Kind::kInteger) {
        const std::int64_t v = item.integer_value;
        // An integer has one form: "-0" names 0 as "0" does.
        if (v == 0) return NonCanonical(raw);
        if constexpr (std::is_unsigned_v<T>) {
          if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) {
            return range();
          }
        } else {
          if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
            return range();
          }
        }
        out = static_cast<T>(v);
        return {};
      }
      return range();
    } else if constexpr (std::is_floating_point_v<T>) {
      switch (item.kind) {
        case Kind::kUnsigned:
          out = static_cast<T>(item.unsigned_value);
          return {};
        case Kind::kInteger:
          out = static_cast<T>(item.integer_value);
          return {};
        case Kind::kFloat:
          out = static_cast<T>(item.float_value);
          return {};
        default:
          return errors::New("JSON value " + json::Excerpt(raw) + " is not a number");
      }
    } else {
      static_assert(sizeof(T) == 0, "element type has no JSON form");
    }
  }
}

}  // namespace tev::set
#pragma GCC visibility pop
