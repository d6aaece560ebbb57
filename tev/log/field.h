// SPDX-License-Identifier: MIT
// Context items and structured fields: what a log entry carries besides its
// message.
//
// A `Value` is one item of any kind: nothing, text, a signed or unsigned
// integer (a `char` counts as one), a floating-point number, a boolean, a
// duration, or any other {fmt}-printable value kept as its printed text (that
// one needs "tev/log/field_format.h", which also prints a `Value` with {fmt}:
// this header stays free of {fmt}). A context is a flat list
// of alternating keys and values; `ContextToFields` pairs it into `Field`s. A null `const char*` is
// held as nothing, never dereferenced. Values are plain immutable data, safe to share between
// threads.
#pragma once

#include <chrono>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::log {

// Prints a value of a kind `Value` does not hold as such: `Print(v)` returns
// its text. Defined for every {fmt}-printable kind in "tev/log/field_format.h".
template <class T>
struct Printer;

class Value {
 public:
  // Text made by printing a value of some other kind with {fmt}'s "{}".
  struct Printed {
    std::string text;
    bool operator==(const Printed&) const = default;
  };
  using Storage = std::variant<std::monostate, std::string, std::int64_t, std::uint64_t, double,
                               bool, std::chrono::nanoseconds, Printed>;

  // Holds nothing.
  Value() = default;

  // Implicit so that a context reads as a braced list: {"key", 1, "other", x}.
  template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, Value>)
  Value(T&& v)  // NOLINT(google-explicit-constructor)
      : storage_(Store(std::forward<T>(v))) {}

  const Storage& storage() const { return storage_; }
  bool IsNil() const { return std::holds_alternative<std::monostate>(storage_); }
  // True when the value was given as text (not printed from another kind).
  bool IsText() const { return std::holds_alternative<std::string>(storage_); }

  // The default text form: the text itself, numbers in decimal, "true" /
  // "false", durations in hours, minutes and seconds or one smaller unit
  // ("1m30s", "1.5ms"), "<nil>" for nothing.
  std::string Format() const;

  bool operator==(const Value&) const = default;

 private:
  template <class T>
  static Storage Store(T&& v) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::same_as<D, std::nullptr_t>) {
      return std::monostate{};
    } else if constexpr (std::same_as<D, Printed>) {
      return std::forward<T>(v);
    } else if constexpr (std::same_as<D, bool>) {
      return v;
    } else if constexpr (std::is_array_v<D> &&
                         std::same_as<std::remove_cv_t<std::remove_extent_t<D>>, char>) {
      // A character array: its text up to the first NUL, never past its end.
      const std::string_view all(v, std::extent_v<D>);
      return std::string(all.substr(0, all.find('\0')));
    } else if constexpr (std::same_as<D, const char*> || std::same_as<D, char*>) {
      if (v == nullptr) return std::monostate{};
      return std::string(v);
    } else if constexpr (std::convertible_to<T, std::string_view>) {
      return std::string(std::string_view(v));
    } else if constexpr (std::integral<D> && std::is_signed_v<D>) {
      return static_cast<std::int64_t>(v);
    } else if constexpr (std::integral<D>) {
      return static_cast<std::uint64_t>(v);
    } else if constexpr (std::floating_point<D>) {
      return static_cast<double>(v);
    } else if constexpr (IsDuration<D>::value) {
      return ToNanoseconds(v);
    } else {
      // A value of any other kind is printed; include "tev/log/field_format.h"
      // where such a value is logged.
      return Printed{Printer<D>::Print(v)};
    }
  }

  // Durations beyond what nanoseconds can count (seconds::max() as "forever")
  // are held as the nearest end of the range; a NaN duration as zero.
  template <class Rep, class Period>
  static std::chrono::nanoseconds ToNanoseconds(std::chrono::duration<Rep, Period> d) {
    using std::chrono::nanoseconds;
    if constexpr (std::floating_point<Rep>) {
      const long double ns = std::chrono::duration<long double, std::nano>(d).count();
      if (std::isnan(ns)) return nanoseconds(0);
      if (ns >= static_cast<long double>(nanoseconds::max().count())) return nanoseconds::max();
      if (ns <= static_cast<long double>(nanoseconds::min().count())) return nanoseconds::min();
      return nanoseconds(static_cast<std::int64_t>(ns));
    } else if constexpr (std::ratio_greater_v<Period, std::nano>) {
      using D = std::chrono::duration<Rep, Period>;
      if (d > std::chrono::duration_cast<D>(nanoseconds::max())) return nanoseconds::max();
      if (d < std::chrono::duration_cast<D>(nanoseconds::min())) return nanoseconds::min();
      return std::chrono::duration_cast<nanoseconds>(d);
    } else {
      return std::chrono::duration_cast<nanoseconds>(d);
    }
  }

  template <class D>
  struct IsDuration : std::false_type {};
  template <class Rep, class Period>
  struct IsDuration<std::chrono::duration<Rep, Period>> : std::true_type {};

  Storage storage_;
};

// One structured field of an entry.
struct Field {
  std::string key;
  Value value;
  bool operator==(const Field&) const = default;
};

// A read-only list argument. It binds a braced list for the duration of the
// call that receives it, or views a caller's container. Like `std::span`, it
// owns nothing: a `ListRef` variable initialised from a braced list dangles
// after that statement, so build lists to keep in a `std::vector`.
template <class T>
class ListRef {
 public:
  constexpr ListRef() = default;
  constexpr ListRef(std::initializer_list<T> items)  // NOLINT(google-explicit-constructor)
      : items_(items.begin(), items.size()) {}
  constexpr ListRef(std::span<const T> items)  // NOLINT(google-explicit-constructor)
      : items_(items) {}
  constexpr ListRef(const std::vector<T>& items)  // NOLINT(google-explicit-constructor)
      : items_(items) {}

  constexpr std::span<const T> items() const { return items_; }
  constexpr std::size_t size() const { return items_.size(); }
  constexpr bool empty() const { return items_.empty(); }
  constexpr auto begin() const { return items_.begin(); }
  constexpr auto end() const { return items_.end(); }
  constexpr const T& operator[](std::size_t i) const { return items_[i]; }

 private:
  std::span<const T> items_;
};

// A flat list of alternating keys and values.
using Context = ListRef<Value>;
using Fields = ListRef<Field>;

// Pairs a context into fields, front to back. A key given as text is used as
// it is; any other key is its default text form (`Value::Format`). The value
// is kept as given. A last item without a partner is dropped.
std::vector<Field> ContextToFields(Context context);

}  // namespace tev::log

#pragma GCC visibility pop
