// SPDX-License-Identifier: MIT
// Log values and {fmt}: a value of any {fmt}-printable kind logged as its
// printed text ("{}"), and a `Value` printed with {fmt} as its default text
// form (`Value::Format`). Kept apart from "tev/log/field.h" so that a file
// which logs only text, numbers, booleans and durations reads no {fmt}.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tev/log/field.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::log {

template <class T>
struct Printer {
  static std::string Print(const T& v) {
    static_assert(fmt::is_formattable<T>::value,
                  "a log value must be text, a number, a bool, a duration or printable by {fmt}");
    return fmt::format("{}", v);
  }
};

}  // namespace tev::log

template <>
struct fmt::formatter<tev::log::Value> : fmt::formatter<std::string_view> {
  auto format(const tev::log::Value& value, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(value.Format(), ctx);
  }
};
#pragma GCC visibility pop
